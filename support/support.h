// The calls the driver and the connect prompt make on the support library
// (libnvsupp): configuration values, attribute lists and memory handles. This is
// the only header through which they reach it.
//
// Conventions: C linkage and plain C types, so any build of the library serves.
// Text results stay owned by the list or handle they came from. An attribute
// list and everything put in it live until their memory handle is released.
// Calls returning int give 0 on success and -1 on failure; a null pointer
// where one is needed is a failure, never a crash.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define NV_EXPORT __attribute__((visibility("default")))
#else
#define NV_EXPORT
#endif

typedef struct NvRegistry NvRegistry;
typedef struct NvMemory NvMemory;
typedef struct NvAttrList NvAttrList;

/* Configuration values. get_profile_string always leaves the buffer
   zero-terminated, holding the stored text or else the default text, cut to
   out_size - 1 bytes; it returns 0 for a stored value, 1 for the default.
   which is accepted for the caller's sake and not used. */
NV_EXPORT NvRegistry* open_registry(void);
NV_EXPORT int set_config(NvRegistry* reg, const char* key_path);
NV_EXPORT int get_profile_string(NvRegistry* reg, int which, const char* section,
                                 const char* value_name, const char* default_text, char* out,
                                 int out_size);
NV_EXPORT void close_registry(NvRegistry* reg);

/* Memory handles. */
NV_EXPORT NvMemory* nv_mem_alloc_handle(int flags);
NV_EXPORT void nv_mem_release_handle(NvMemory* mem);

/* Attribute lists. *list may be null before the first parse or append; the
   list is then created under mem. Texts always go to the memory handle of the
   list itself. length -3 means text ends with a zero byte. A malformed string
   leaves the list as it was. Keywords match without regard to case; of
   repeated keywords the first is the one looked up and modified. */
NV_EXPORT int parse_connection_string(NvAttrList** list, NvMemory* mem, const char* text,
                                      int length, int reserved1, int reserved2);
NV_EXPORT const char* get_attribute_value(const NvAttrList* list, const char* keyword);
NV_EXPORT int append_pair(NvAttrList** list, const char* keyword, const char* value, NvMemory* mem);
NV_EXPORT int modify_connection_string(NvAttrList** list, const char* keyword, const char* value,
                                       NvMemory* mem);
/* Walking a list, in the order the pairs were added. */
NV_EXPORT int attribute_count(const NvAttrList* list);
NV_EXPORT int attribute_at(const NvAttrList* list, int index, const char** keyword,
                           const char** value);

#ifdef __cplusplus
}
#endif
