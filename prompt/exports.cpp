// The exports of liborvoext.so: thin wrappers that let nothing thrown out.
#include <cstdlib>
#include <cstring>

#include "dialog/progress.h"
#include "nvsupp/memory.h"
#include "prompt/orvoext.h"
#include "prompt/prompt.h"

using nvsupp::guarded;

namespace {

// The C interface hands dialogs over as void*, and this cast is unchecked: the pointer must be one
// that a dialog procedure was given.
window::Dialog* as_dialog(void* dialog) {
    return static_cast<window::Dialog*>(dialog);
}

}  // namespace

extern "C" {

int complete_info(NvAttrList** list, intptr_t unused1, void* parent, intptr_t /*unused2*/,
                  OrvoextContext* context) {
    // An exception reaches the host as ORVOEXT_NOT_SHOWN. The fourth argument is not passed on.
    return guarded(ORVOEXT_NOT_SHOWN,
                   [&] { return orvoext::complete_info(list, unused1, parent, context); });
}

char* config_name(void) {
    // Copied with strdup so that the caller can release it with free; null if memory runs out.
    return strdup("Software\\Norvale Orvo III\\Configuration");
}

intptr_t EditDlgProc(void* dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // The fallback 0 is also the procedure's answer for a message it does not handle.
    return guarded<intptr_t>(0, [&] {
        return orvoext::edit_dialog_procedure(as_dialog(dialog), message, wparam, lparam);
    });
}

intptr_t display_dialog(void* dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    return guarded<intptr_t>(0, [&] {
        return dialog::progress_procedure(as_dialog(dialog), message, wparam, lparam,
                                          dialog::ProgressLook::kSilent);
    });
}

}  // extern "C"
