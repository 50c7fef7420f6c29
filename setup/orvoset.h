/* liborvoset.so, the ODBC setup library: what the ODBC installer calls.
 *
 * Conventions: C linkage, the installer's own types spelt out (BOOL int, WORD
 * unsigned short, HWND an opaque pointer). A parent window of null means no
 * dialog; any other value asks for the dialog. Dialog procedures take the
 * dialog as an opaque pointer and the message numbers of platform/window.h.
 * Nothing thrown crosses these calls. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define ORVOSET_EXPORT __attribute__((visibility("default")))
#else
#define ORVOSET_EXPORT
#endif

/* fRequest 1 add, 2 configure, 3 remove a data source; lpszAttributes holds
   KEYWORD=value texts, each ended by a zero byte, the list by an empty text. */
ORVOSET_EXPORT int ConfigDSN(void* hwndParent, unsigned short fRequest, const char* lpszDriver,
                             const char* lpszAttributes);
/* fRequest 1 install, 2 remove. */
ORVOSET_EXPORT int ConfigDriver(void* hwndParent, unsigned short fRequest, const char* lpszArgs,
                                char* lpszMsg, unsigned short cbMsgMax, unsigned short* pcbMsgOut);
ORVOSET_EXPORT intptr_t EditDlgProc(void* dialog, unsigned message, uintptr_t wparam,
                                    intptr_t lparam);
ORVOSET_EXPORT intptr_t display_dialog(void* dialog, unsigned message, uintptr_t wparam,
                                       intptr_t lparam);
/* unixODBC's property sheet: appends this driver's properties after the
   given ODBCINSTPROPERTY; 0 on success. */
ORVOSET_EXPORT int ODBCINSTGetProperties(void* hLastProperty);

#ifdef __cplusplus
}
#endif
