// The progress dialog (template 103) and its procedure. The caller supplies a
// record of 32-bit fields and keeps it alive while the dialog is open:
//
//   field 1  cancelled flag, set to 1 by Cancel
//   field 2  bytes done
//   field 4  the dialog, as its dialog_number (set by the dialog)
//   field 5  bytes in total
//   field 8  bar steps shown (kept by the dialog)
//
// Other fields belong to the caller. The message kProgressMessage with wparam
// kRefresh redraws the text and advances the bar; with kClose it ends the
// dialog with result 1; with kCaption it shows the zero-terminated text at
// lparam over the bar, so that the dialog says what is running.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace dialog {

inline constexpr int kProgressBar = 1030;
inline constexpr int kProgressCaption = 1031;
inline constexpr int kProgressText = 1032;
inline constexpr int kProgressFields = 9;
inline constexpr unsigned kProgressMessage = window::kApp + 1;
inline constexpr std::uintptr_t kRefresh = 1;
inline constexpr std::uintptr_t kClose = 2;
inline constexpr std::uintptr_t kCaption = 3;

enum class ProgressField { kCancelled = 1, kDone = 2, kWindow = 4, kTotal = 5, kSteps = 8 };

const window::Template& progress_template();

// "%d of %d bytes (%02d%%)"
std::string progress_text(std::int32_t done, std::int32_t total);

enum class ProgressLook {
    kFull,    // text and bar follow the record
    kSilent,  // keeps the record and answers Cancel; kProgressMessage does nothing
};

std::intptr_t progress_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                 std::intptr_t lparam, ProgressLook look);

}  // namespace dialog
