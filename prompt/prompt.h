// The connect prompt: the connection-settings dialog over the host's attribute
// list, writing SQITarget1, SQIDriver1 and SQICount back on OK.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "prompt/orvoext.h"

namespace orvoext {

struct PromptRequest {
    NvAttrList** list;
    std::intptr_t second;  // the host's second argument, kept for it
    OrvoextContext* context;
    int kept_flags = 0;  // stored FLAGS bits the dialog has no box for
};

int complete_info(NvAttrList** list, std::intptr_t second, void* parent, OrvoextContext* context);

std::intptr_t edit_dialog_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam);

}  // namespace orvoext
