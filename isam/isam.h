/* The ISAM engine's chief header: the in-memory key description shared by the
   whole engine and the driver, the key flags and part types, the dictionary
   summary of key info 0, the error numbers, read modes, and the access layer
   through which the driver reaches the engine by isfd.

   C linkage and plain C types, so a C program can use the access layer.

   Access-layer conventions:
   - An isfd is the slot of an open file in the process-wide open-file table;
     -1 means "no file".
   - Every operation returns 0 or -1; the reason is the error number, read at
     isam_error_of(isfd) (per file) or isam_last_error (latest call of this
     thread).
   - The values behind isam_recnum_of and isam_error_of stay valid until the
     file is closed; callers only read them. */
#ifndef ORVO_ISAM_ISAM_H
#define ORVO_ISAM_ISAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISAM_MAX_PARTS 64
#define ISAM_MAX_KEY_LENGTH 512

/* Key flags (KeyDescriptor.flags). */
#define KF_DUPLICATES 0x01
#define KF_DUP_COMPRESS 0x02
#define KF_LEAD_COMPRESS 0x04
#define KF_TRAIL_COMPRESS 0x08
#define KF_ZERO_FILL 0x10
#define KF_NULL_KEY 0x20

/* Part types: low 6 bits of the type byte; KT_DESCENDING reverses the order. */
#define KT_CHAR 0
#define KT_INT16 1
#define KT_INT32 2
#define KT_DOUBLE 3
#define KT_FLOAT 4
#define KT_NATIVE_INT16 5
#define KT_NATIVE_INT32 6
#define KT_STRING 7
#define KT_NUMERIC_TEXT 9
#define KT_TYPE_MASK 0x3F
#define KT_DESCENDING 0x80

typedef struct KeyPart {
    int16_t start;  /* offset in the record */
    int16_t length; /* bytes */
    uint16_t type;  /* low byte: type code and KT_DESCENDING; high byte: null fill byte */
} KeyPart;

typedef struct KeyDescriptor {
    uint16_t flags;
    int16_t part_count; /* 0 to 64; 0 = record-number order */
    KeyPart parts[ISAM_MAX_PARTS];
    int16_t key_length; /* sum of the part lengths */
    uint32_t root_node;
} KeyDescriptor;

/* Key info 0. */
typedef struct DictionaryInfo {
    int16_t key_count;     /* keys with parts, +1 for a zero-part description, +0x8000 variable-length */
    int16_t record_length; /* maximum length when variable-length, else the record length */
    int16_t node_size;
    int32_t record_count;  /* highest record number minus free record numbers */
} DictionaryInfo;

/* Read modes (isam_read, isam_start) and the lock flag. */
#define ISAM_FIRST 0
#define ISAM_LAST 1
#define ISAM_NEXT 2
#define ISAM_PREV 3
#define ISAM_CURRENT 4
#define ISAM_EQUAL 5
#define ISAM_GREATER 6
#define ISAM_GTEQ 7
#define ISAM_LOCK 0x100

/* Open modes. */
#define ISAM_INPUT 0x0000
#define ISAM_OUTPUT 0x0001
#define ISAM_INOUT 0x0002
#define ISAM_VARLEN 0x8000

/* Engine error numbers (below 100: system error numbers). */
#define ISAM_EDUPL 100
#define ISAM_ENOTOPEN 101
#define ISAM_EBADARG 102
#define ISAM_EBADKEY 103
#define ISAM_EBADFILE 105
#define ISAM_ELOCKED 107
#define ISAM_EENDFILE 110
#define ISAM_ENOREC 111
#define ISAM_ENOCURR 112
#define ISAM_EFLOCKED 113
#define ISAM_ETOOLONG 132

/* The engine is linked statically into its users; the data driver exports
   none of it. */
#define ISAM_API

/* The last-result values belong to the calling thread: another thread's
   calls never change what this thread reads. Each name stands for the
   thread's own value and can be read, assigned and have its address taken. */
ISAM_API int32_t* isam_last_recnum_location(void);
ISAM_API int32_t* isam_last_error_location(void);
#define isam_last_recnum (*isam_last_recnum_location())
#define isam_last_error (*isam_last_error_location())

ISAM_API void isam_init(void);
ISAM_API int isam_open(const char* base_name, int32_t mode);
ISAM_API int isam_close(int isfd);
ISAM_API int isam_start(int isfd, const KeyDescriptor* key, int32_t key_length, void* record,
                        int32_t mode);
ISAM_API int isam_goto(int isfd, int32_t record_number);
ISAM_API int isam_read(int isfd, void* record, int32_t mode);
ISAM_API int isam_write(int isfd, const void* record);
ISAM_API int isam_rewrite(int isfd, const void* record);
ISAM_API int isam_delete(int isfd);
ISAM_API int isam_release(int isfd);
ISAM_API int isam_unlock(int isfd);
/* Batch read for scans: up to count reads with mode ISAM_NEXT or ISAM_PREV
   (never the lock flag) under one hold of the shared index lock, exactly as
   that many isam_read calls made at one instant. Record i goes to
   records + i * record_size (record_size at least the record length, the
   maximum length of a variable-length file), its number to record_numbers[i]
   (may be NULL). Returns how many were read, 1 to count, fewer when the end
   of the file came first (the position then is as after a read that found
   nothing); -1 on failure, with 110 when there was no record at all. The
   position is on the last record read. */
ISAM_API int isam_read_batch(int isfd, void* records, int32_t record_size,
                             int32_t* record_numbers, int32_t count, int32_t mode);
/* number 0 fills a DictionaryInfo, n >= 1 a KeyDescriptor. */
ISAM_API int isam_keyinfo(int isfd, void* buffer, int32_t number);
ISAM_API const int32_t* isam_recnum_of(int isfd);
ISAM_API const int32_t* isam_error_of(int isfd);

#ifdef __cplusplus
}
#endif

#endif
