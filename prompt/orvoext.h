/* liborvoext.so, the connect-prompt library: what the host calls to let a
 * user complete the data driver's connection settings.
 *
 * Conventions: C linkage; attribute lists and memory handles are the support
 * library's (support/support.h). Dialog procedures take the dialog as an
 * opaque pointer and the message numbers of platform/window.h. Nothing thrown
 * crosses these calls. */
#pragma once

#include <stdint.h>

#include "support/support.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define ORVOEXT_EXPORT __attribute__((visibility("default")))
#else
#define ORVOEXT_EXPORT
#endif

/* The host's context: its second field is the memory handle under which new
   attribute values are made (a pointer, so the field is pointer-sized). */
typedef struct OrvoextContext {
    intptr_t host;
    NvMemory* memory;
} OrvoextContext;

/* complete_info results. */
#define ORVOEXT_COMPLETED 1
#define ORVOEXT_CANCELLED 100
#define ORVOEXT_NOT_SHOWN (-1) /* no display: an installer error was posted */

/* Shows the prompt over parent and, on OK, writes SQITarget1, SQIDriver1 and
   SQICount into *list (created under context->memory when *list is null). */
ORVOEXT_EXPORT int complete_info(NvAttrList** list, intptr_t unused1, void* parent,
                                 intptr_t unused2, OrvoextContext* context);
/* "Software\Norvale Orvo III\Configuration", from malloc; the caller frees it. */
ORVOEXT_EXPORT char* config_name(void);
ORVOEXT_EXPORT intptr_t EditDlgProc(void* dialog, unsigned message, uintptr_t wparam,
                                    intptr_t lparam);
ORVOEXT_EXPORT intptr_t display_dialog(void* dialog, unsigned message, uintptr_t wparam,
                                       intptr_t lparam);

#ifdef __cplusplus
}
#endif
