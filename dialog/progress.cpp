/*
 * Shows how far a long operation has come and lets the user cancel it, through a record shared
 * with the caller. kInit stores the record's address as the dialog's user data, and field() reads
 * and writes through it from then on. The caller changes the byte counts and sends
 * kProgressMessage to have them shown. A dialog opened without a record still closes on Cancel but
 * ignores progress messages.
 */
#include "dialog/progress.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace dialog {

namespace {

using window::Control;
using window::ControlKind;

// One step stands for 2 percent of the total.
constexpr int kBarSteps = 50;

// The caption says what is running until the caller names it (kCaption).
constexpr std::array kControls = {
    Control{ControlKind::kLabel, kProgressCaption, "Working: Cancel or Escape stops it", 16, 12,
            328, 24},
    Control{ControlKind::kProgress, kProgressBar, "", 16, 44, 328, 24},
    Control{ControlKind::kCentredLabel, kProgressText, "", 16, 76, 328, 24},
    Control{ControlKind::kButton, window::kIdCancel, "Cancel", 140, 110, 80, 32},
};

// The enum value is the index into the record, whose highest used index is 8. The user data must
// not be 0 here, which the procedure checks before each use.
std::int32_t& field(window::Dialog* dialog, ProgressField which) {
    auto* record = reinterpret_cast<std::int32_t*>(window::user_data(dialog));
    return record[static_cast<int>(which)];
}

// done * scale / total, 0 for a total of 0, held to 0..scale for a record whose
// done exceeds its total.
std::int32_t share(std::int32_t done, std::int32_t total, std::int32_t scale) {
    if (total <= 0) return 0;
    // The product needs 64 bits: times 50, it leaves the 32-bit range once done passes about 42.9
    // million. The division cuts down, so 1000 of 4000 gives 12 steps, not 12.5.
    const std::int64_t value = static_cast<std::int64_t>(done) * scale / total;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, scale));
}

void refresh(window::Dialog* dialog) {
    const std::int32_t done = field(dialog, ProgressField::kDone);
    const std::int32_t total = field(dialog, ProgressField::kTotal);
    window::set_item_text(dialog, kProgressText, progress_text(done, total));
    const std::int32_t target = share(done, total, kBarSteps);
    std::int32_t& steps = field(dialog, ProgressField::kSteps);
    // The bar only moves forward. If 12 steps are shown and the target is 15, it advances by 3; if
    // the target drops to 10, it stays at 12.
    while (steps < target) {
        window::step_progress(dialog, kProgressBar);
        ++steps;
    }
}

}  // namespace

const window::Template& progress_template() {
    static const window::Template progress{103, "Dialog", 360, 156, kControls};
    return progress;
}

std::string progress_text(std::int32_t done, std::int32_t total) {
    // A total of 0 would divide by zero, so it reads as 0 percent. One byte of 20 gives "1 of 20
    // bytes (05%)".
    const int percent =
        total == 0 ? 0 : static_cast<int>(static_cast<std::int64_t>(done) * 100 / total);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%d of %d bytes (%02d%%)", done, total, percent);
    return text.data();
}

std::intptr_t progress_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                 std::intptr_t lparam, ProgressLook look) {
    switch (message) {
        case window::kInit:
            window::set_user_data(dialog, lparam);
            // Without a record there is nothing to fill in, and the stored 0 tells the later
            // messages so.
            if (lparam == 0) return 1;
            field(dialog, ProgressField::kWindow) =
                static_cast<std::int32_t>(window::dialog_number(dialog));
            if (look == ProgressLook::kFull) {
                window::set_item_text(dialog, kProgressText,
                                      progress_text(field(dialog, ProgressField::kDone),
                                                    field(dialog, ProgressField::kTotal)));
                window::set_progress_range(dialog, kProgressBar, kBarSteps, 1);
            }
            // Must be reset along with the new bar, since refresh() counts its steps from this
            // field.
            field(dialog, ProgressField::kSteps) = 0;
            return 1;
        case window::kCommand:
            if (wparam != window::kIdCancel) return 0;
            // Cancel and kClose both end the dialog with result 1, so this flag is what tells the
            // caller them apart.
            if (window::user_data(dialog) != 0) field(dialog, ProgressField::kCancelled) = 1;
            window::end_dialog(dialog, 1);
            return 1;
        case kProgressMessage:
            if (look == ProgressLook::kSilent || window::user_data(dialog) == 0) return 1;
            if (wparam == kRefresh) refresh(dialog);
            if (wparam == kClose) window::end_dialog(dialog, 1);
            if (wparam == kCaption && lparam != 0)
                window::set_item_text(dialog, kProgressCaption,
                                      reinterpret_cast<const char*>(lparam));
            return 1;
        default:
            return 0;
    }
}

}  // namespace dialog
