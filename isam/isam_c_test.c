/* The access layer from C: a program that includes isam.h and calls it. Run
   with a base name, it opens the file, reads the first record and closes. */
#include <stdio.h>

#include "isam/isam.h"

int main(int argc, char** argv) {
    DictionaryInfo info;
    KeyDescriptor key;
    unsigned char record[32768];
    int fd;
    isam_init();
    if (argc < 2) return 0;
    fd = isam_open(argv[1], ISAM_INPUT | ISAM_VARLEN);
    if (fd < 0) {
        printf("open: %d\n", (int)isam_last_error);
        return 1;
    }
    if (isam_keyinfo(fd, &info, 0) == 0 && isam_keyinfo(fd, &key, 1) == 0 &&
        isam_start(fd, &key, 0, record, ISAM_FIRST) == 0 && isam_read(fd, record, ISAM_NEXT) == 0) {
        printf("first record %d of %d\n", (int)*isam_recnum_of(fd), (int)info.record_count);
    } else {
        printf("read: %d\n", (int)*isam_error_of(fd));
    }
    return isam_close(fd) == 0 ? 0 : 1;
}
