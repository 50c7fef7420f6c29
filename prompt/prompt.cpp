/*
 * Runs the modal dialog in which a user completes the connection settings in a host's attribute
 * list. complete_info passes the address of a PromptRequest on its stack to the dialog, which
 * keeps it as user data, so the handlers reach the caller's list through it. Opening fills the
 * controls from SQITarget1; OK checks them, rebuilds that value and writes it back, while Cancel
 * leaves the list alone. The code the dialog ends with is what complete_info returns.
 */
#include "prompt/prompt.h"

#include <atomic>
#include <optional>
#include <string>

#include "dialog/installer.h"
#include "dialog/settings.h"

namespace orvoext {

namespace {

constexpr const char* kWarningTitle = "Norvale SQL Engine";
constexpr int kZeroTerminated = -3;

// Counts the prompts now inside run_modal, across threads.
std::atomic<int> open_prompts{0};

// Valid only once kInit has stored the user data.
PromptRequest& request_of(const window::Dialog* dialog) {
    return *reinterpret_cast<PromptRequest*>(window::user_data(dialog));
}

// Treats an empty value as absent, and copies the text so it outlives the list.
std::optional<std::string> value_of(const NvAttrList* list, const char* keyword) {
    const char* value = get_attribute_value(list, keyword);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

void fill(window::Dialog* dialog, PromptRequest& request) {
    // A missing driver also compares unequal, so a new or foreign list gets only kAll checked.
    if (value_of(*request.list, "SQIDriver1") != dialog::kDriverName) {
        window::set_checked(dialog, dialog::kAll, true);
        return;
    }
    const std::string target = value_of(*request.list, "SQITarget1").value_or("");
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* stored = nullptr;
    if (memory == nullptr ||
        parse_connection_string(&stored, memory, target.c_str(), kZeroTerminated, 0, 0) != 0) {
        // The dialog still opens, with its controls unfilled.
        installer::post_error(installer::kInvalidKeywordValue, "Invalid keyword-value pairs");
    } else {
        request.kept_flags = dialog::fill_settings(
            dialog, [&](const char* keyword) { return value_of(stored, keyword); });
    }
    nv_mem_release_handle(memory);
}

// Replaces a keyword that is present, so no duplicate is appended.
bool put(NvAttrList** list, const char* keyword, const std::string& value, NvMemory* memory) {
    const bool present = get_attribute_value(*list, keyword) != nullptr;
    return (present ? modify_connection_string(list, keyword, value.c_str(), memory)
                    : append_pair(list, keyword, value.c_str(), memory)) == 0;
}

void press_ok(window::Dialog* dialog) {
    // A failed check leaves the dialog open for correction.
    if (const char* failure = dialog::first_failure(dialog)) {
        window::warning_box(dialog, kWarningTitle, failure);
        return;
    }
    const PromptRequest& request = request_of(dialog);
    NvMemory* memory = request.context != nullptr ? request.context->memory : nullptr;
    const std::string target =
        dialog::attribute_string(dialog::collect(dialog, request.kept_flags));
    // Stops at the first failed write; earlier ones stay in the list and the dialog stays open.
    if (put(request.list, "SQITarget1", target, memory) &&
        put(request.list, "SQIDriver1", dialog::kDriverName, memory) &&
        put(request.list, "SQICount", "1", memory)) {
        window::end_dialog(dialog, ORVOEXT_COMPLETED);
        return;
    }
    installer::post_error(installer::kGeneralError, "The connection settings could not be stored");
}

}  // namespace

int complete_info(NvAttrList** list, std::intptr_t second, void* parent, OrvoextContext* context) {
    if (list == nullptr) return ORVOEXT_NOT_SHOWN;
    PromptRequest request{list, second, context};
    // Raised before the dialog opens, so kInit already counts this prompt.
    ++open_prompts;
    std::intptr_t result = ORVOEXT_CANCELLED;
    const window::ShowError shown = window::run_modal(
        dialog::settings_template(dialog::Form::kPrompt), parent, edit_dialog_procedure,
        reinterpret_cast<std::intptr_t>(&request), &result);
    --open_prompts;
    if (shown == window::ShowError::kNone) return static_cast<int>(result);
    installer::post_error(installer::kGeneralError,
                          "The connection dialog cannot be shown: no display is available");
    return ORVOEXT_NOT_SHOWN;
}

std::intptr_t edit_dialog_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
    if (message == window::kInit) {
        window::set_user_data(dialog, lparam);
        // The count includes this prompt, so the second one open is titled "(1)".
        if (const int open = open_prompts; open > 1) {
            window::set_title(dialog, "Norvale SQL Engine Orvo Data Source Setup (" +
                                          std::to_string(open - 1) + ")");
        }
        // Opens where the setup dialog does, so neither lands at a corner.
        dialog::place(dialog, open_prompts);
        // Needs the user data set above, and comes before sync_read_only, which works from the
        // filled controls.
        fill(dialog, request_of(dialog));
        dialog::sync_read_only(dialog);
        return 1;
    }
    if (dialog::common_message(dialog, dialog::Form::kPrompt, message, wparam)) return 1;
    if (message != window::kCommand) return 0;
    switch (wparam) {
        case window::kIdOk:
            press_ok(dialog);
            return 1;
        case window::kIdCancel:
            window::end_dialog(dialog, ORVOEXT_CANCELLED);
            return 1;
        default:
            return 0;
    }
}

}  // namespace orvoext
