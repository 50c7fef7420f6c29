// The exports of liborvoset.so: thin wrappers that let nothing thrown out.
#include "dialog/progress.h"
#include "nvsupp/memory.h"
#include "setup/configdsn.h"
#include "setup/editdlg.h"
#include "setup/orvoset.h"
#include "setup/properties.h"

namespace {

using nvsupp::guarded;

window::Dialog* as_dialog(void* dialog) {
    return static_cast<window::Dialog*>(dialog);
}

}  // namespace

extern "C" {

int ConfigDSN(void* hwndParent, unsigned short fRequest, const char* lpszDriver,
              const char* lpszAttributes) {
    // The leading 0 is the result when something is thrown, which the installer reads as failure.
    return guarded(0, [&] {
        return orvoset::config_dsn(hwndParent, fRequest, lpszDriver, lpszAttributes) ? 1 : 0;
    });
}

// The parent window and arguments are ignored, so this call shows no dialog.
int ConfigDriver(void* /*hwndParent*/, unsigned short fRequest, const char* /*lpszArgs*/,
                 char* lpszMsg, unsigned short cbMsgMax, unsigned short* pcbMsgOut) {
    return guarded(
        0, [&] { return orvoset::config_driver(fRequest, lpszMsg, cbMsgMax, pcbMsgOut) ? 1 : 0; });
}

intptr_t EditDlgProc(void* dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // The result type is spelt out because the literal 0 is an int while the procedure returns
    // intptr_t. A 0 also tells the caller that the message was not handled.
    return guarded<intptr_t>(0, [&] {
        return orvoset::edit_dialog_procedure(as_dialog(dialog), message, wparam, lparam);
    });
}

intptr_t display_dialog(void* dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    return guarded<intptr_t>(0, [&] {
        return dialog::progress_procedure(as_dialog(dialog), message, wparam, lparam,
                                          dialog::ProgressLook::kFull);
    });
}

int ODBCINSTGetProperties(void* hLastProperty) {
    // Here the fallback is 1, not 0, because this call reports success as 0, the reverse of
    // ConfigDSN and ConfigDriver.
    return guarded(1, [&] {
        return orvoset::append_properties(static_cast<orvoset::OdbcInstProperty*>(hLastProperty));
    });
}

}  // extern "C"
