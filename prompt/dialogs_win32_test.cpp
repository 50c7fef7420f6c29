// The real dialogs as Win32 dialog boxes (under Wine, on a virtual X display):
// each opens through the Win32 back end, a scripted user on another thread
// fills it by messages to its controls, a BMP screenshot of it goes to
// $ORVO_SCREENSHOT_DIR, and OK or Cancel closes it. The setup dialog stores
// its data source through the Windows ODBC installer (odbccp32), with the
// driver registered in ODBCINST.INI as an installer would. The tests skip
// where the Wine session has no display (scripts/run-windows-tests runs the
// whole session under xvfb-run).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "dialog/progress.h"
#include "dialog/settings.h"
#include "prompt/prompt.h"
#include "setup/configdsn.h"
#include "support/support.h"

namespace {

using namespace dialog;

// Only the address is used, as a non-null parent argument; it is not a window handle.
int parent_window = 0;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the tests' texts are ASCII
}

// Looks every 50 milliseconds, up to 200 times, so about ten seconds. A window that is found but
// still hidden counts as not there yet; null means the time ran out.
HWND wait_for(const char* title) {
    for (int i = 0; i < 200; ++i) {
        if (HWND window = ::FindWindowW(nullptr, wide(title).c_str())) {
            if (::IsWindowVisible(window)) return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// SendMessageW returns only after the dialog's thread has handled the message, so the steps of a
// script need no waits between them and the temporary string lives long enough. WM_SETTEXT also
// changes a read-only edit, so this does not prove that a user could type there.
void type(HWND window, int id, const char* text) {
    ::SendMessageW(::GetDlgItem(window, id), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(wide(text).c_str()));
}

// BM_CLICK acts as a mouse press and release, so the dialog receives the usual click notification
// and its own handlers run.
void click(HWND window, int id) {
    ::SendMessageW(::GetDlgItem(window, id), BM_CLICK, 0, 0);
}

bool is_checked(HWND window, int id) {
    return ::SendMessageW(::GetDlgItem(window, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Holds at most 255 characters plus the terminator; longer text is cut. The narrowing is right for
// ASCII only.
std::string text_of(HWND window, int id) {
    wchar_t text[256] = {};
    ::SendMessageW(::GetDlgItem(window, id), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    std::string out;
    for (const wchar_t* c = text; *c != 0; ++c) out += static_cast<char>(*c);
    return out;
}

// The window as the screen shows it, as a 24-bit BMP.
void screenshot(HWND window, const std::string& name) {
    const char* folder = std::getenv("ORVO_SCREENSHOT_DIR");
    if (folder == nullptr) return;
    ::UpdateWindow(window);
    // GetWindowRect gives screen coordinates, frame and title bar included, which match the screen
    // device context copied from below.
    RECT area{};
    ::GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the memory context: a new memory context holds a
    // monochrome bitmap, and the picture would lose its colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The old object is selected back after the copy, because GetDIBits requires that the bitmap
    // is not selected into a device context.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    ::SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means the rows are stored bottom up, the usual order in a BMP file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 401 needs 1203 bytes and takes
    // 1204.
    const int row = (width * 3 + 3) / 4 * 4;
    std::string pixels(static_cast<std::size_t>(row) * height, '\0');
    ::GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                DIB_RGB_COLORS);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;
    // The pixels follow the two headers directly, as a 24-bit image has no colour table: 14 + 40 =
    // 54 bytes.
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // A file that could not be opened is reported here as well, since the stream stays in its
    // failed state through the writes.
    EXPECT_TRUE(out.good()) << path;
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    std::printf("screenshot: %s\n", path.c_str());
}

// Runs act on the dialog titled title from another thread once it shows.
std::thread when_shown(const char* title, std::function<void(HWND)> act) {
    // Copies act into the thread but only the pointer of title, so title must outlive the thread;
    // the tests pass literals. The caller has to join the thread, because destroying a joinable
    // std::thread ends the program.
    return std::thread([title, act] {
        HWND window = wait_for(title);
        // EXPECT does not leave the lambda, so the null check below is still needed.
        EXPECT_NE(window, nullptr) << "no window titled " << title;
        if (window != nullptr) act(window);
    });
}

// Procedure for the probe dialog: ends it during initialisation with 7, a result the probe can
// tell from the 0 it started with.
std::intptr_t close_at_once(window::Dialog* dialog, unsigned message, std::uintptr_t,
                            std::intptr_t) {
    if (message == window::kInit) window::end_dialog(dialog, 7);
    return 1;
}

// The probe runs once, on the first call, and its answer is kept for the remaining tests.
bool display_ready() {
    static const bool ready = [] {
        const window::Template probe{1, "probe", 100, 100, {}};
        std::intptr_t result = 0;
        // Both parts count: the dialog must have opened, and its procedure must have run and
        // delivered 7.
        return window::run_modal(probe, nullptr, close_at_once, 0, &result) ==
                   window::ShowError::kNone &&
               result == 7;
    }();
    return ready;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in, which
// has to be the test itself.
#define SKIP_WITHOUT_DISPLAY() \
    if (!display_ready()) GTEST_SKIP() << "the Wine session has no display"

using GetString = int(__stdcall*)(const char*, const char*, const char*, char*, int, const char*);

// Reads one value back through the installer library, independently of the code under test. A
// missing key gives an empty string, and so does a missing entry point, so the comparisons in the
// test then fail.
std::string stored(const char* dsn, const char* key) {
    HMODULE installer = ::LoadLibraryW(L"odbccp32.dll");
    // The step through void* avoids a direct cast between unrelated function pointer types.
    auto get = reinterpret_cast<GetString>(
        reinterpret_cast<void*>(::GetProcAddress(installer, "SQLGetPrivateProfileString")));
    char value[512] = {};
    if (get != nullptr) get(dsn, key, "", value, sizeof value, "odbc.ini");
    return value;
}

TEST(DialogsWin32, SetupDialogAddsADataSourceThroughOdbccp32) {
    SKIP_WITHOUT_DISPLAY();
    // The /f switch overwrites an existing value without asking, so a repeated run does not stop
    // at a question.
    const std::string driver = std::string("reg add \"HKLM\\Software\\ODBC\\ODBCINST.INI\\Orvo\"") +
                               " /v Driver /d orvoodbc.dll /f > NUL";
    ASSERT_EQ(std::system(driver.c_str()), 0);
    // Started before config_dsn, which blocks this thread until the dialog closes.
    std::thread user = when_shown("Norvale Data Access for Orvo Developer", [](HWND window) {
        type(window, kDsn, "Screen");
        type(window, kDescription, "Filled on screen");
        type(window, kDirectory, "C:\\linc\\");
        click(window, kUnitedKingdom);
        click(window, kConditional);
        click(window, kVisibleFlags);
        click(window, kSingleBox);
        type(window, kSingleEdit, "SALES");
        // Choosing one date format must clear the other; DATE=2 in the stored string is the same
        // choice as saved.
        EXPECT_TRUE(is_checked(window, kUnitedKingdom));
        EXPECT_FALSE(is_checked(window, kInternational));
        screenshot(window, "setup_dialog_win32.bmp");
        click(window, 1);
    });
    // EXPECT and not ASSERT: leaving the test here would destroy the thread before it is joined.
    EXPECT_TRUE(orvoset::config_dsn(&parent_window, 1, "Orvo", ""));
    user.join();
    // The backslashes must come through storing and reading unchanged; OVERRIDE and MAXIDX were
    // left alone and are stored as empty and -1.
    EXPECT_EQ(stored("Screen", "target_string1"),
              "INI=C:\\linc\\;DATE=2;PROFILEVIS=2;FLAGS=17;OVERRIDE=;DBNAME=SALES;MAXIDX=-1");
    EXPECT_EQ(stored("Screen", "Description"), "Filled on screen");
    // Removed again through the installer, without a dialog. (Wine's
    // SQLRemoveDSNFromIni takes the name off the machine's list of data
    // sources but leaves the user's values, so only the answer is checked.)
    EXPECT_TRUE(orvoset::config_dsn(nullptr, 3, "Orvo", std::string("DSN=Screen\0", 12).c_str()));
}

TEST(DialogsWin32, PromptCompletesTheHostsList) {
    SKIP_WITHOUT_DISPLAY();
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    // The braces make the inner pairs, semicolons included, one SQITarget1 value; -3 says the text
    // is zero-terminated.
    ASSERT_EQ(parse_connection_string(&list, memory,
                                      "SQIDriver1=orvo_sqi;SQITarget1={INI=C:\\linc;DATE=1;"
                                      "FLAGS=40;OVERRIDE=C:\\x;MAXIDX=4}",
                                      -3, 0, 0),
              0);
    std::thread user = when_shown("Norvale Data Access for OrvoIII", [](HWND window) {
        EXPECT_TRUE(is_checked(window, kUnitedStates));
        EXPECT_FALSE(is_checked(window, kInternational));
        // The target has no DBNAME, so the single edit must carry the read-only style.
        EXPECT_NE(::GetWindowLongW(::GetDlgItem(window, kSingleEdit), GWL_STYLE) & ES_READONLY, 0);
        type(window, kMaxIdxEdit, "6");
        screenshot(window, "prompt_dialog_win32.bmp");
        click(window, 1);
    });
    OrvoextContext context{0, memory};
    EXPECT_EQ(orvoext::complete_info(&list, 0, &parent_window, &context), ORVOEXT_COMPLETED);
    // Joined before the list is read and its memory released, so the user thread is finished by
    // then.
    user.join();
    // MAXIDX changes from 4 to 6 as typed; PROFILEVIS and DBNAME are added because OK writes the
    // complete set of settings.
    EXPECT_STREQ(get_attribute_value(list, "SQITarget1"),
                 "INI=C:\\linc;DATE=1;PROFILEVIS=3;FLAGS=40;OVERRIDE=C:\\x;DBNAME=;MAXIDX=6");
    nv_mem_release_handle(memory);
}

// Set on the dialog's thread and read by the user thread inside act, which has only the HWND and
// needs the dialog for send_message.
window::Dialog* progress_dialog = nullptr;

std::intptr_t progress_for_test(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                std::intptr_t lparam) {
    progress_dialog = dialog;
    return progress_procedure(dialog, message, wparam, lparam, ProgressLook::kFull);
}

TEST(DialogsWin32, ProgressDialogShowsItsRecord) {
    SKIP_WITHOUT_DISPLAY();
    // The dialog reads its figures from this array and writes the cancel mark into it, so it has
    // to stay alive until run_modal returns.
    std::int32_t record[kProgressFields] = {};
    record[static_cast<int>(ProgressField::kDone)] = 30;
    record[static_cast<int>(ProgressField::kTotal)] = 80;
    std::thread user = when_shown("Dialog", [](HWND window) {
        window::send_message(progress_dialog, kProgressMessage, kRefresh, 0);
        // 30 / 80 is 37.5 percent, shown without the fraction.
        EXPECT_EQ(text_of(window, kProgressText), "30 of 80 bytes (37%)");
        // Compares position / range with 18 / 50 by cross-multiplying, so the test does not depend
        // on the bar's actual range. The 18 is 30 * 50 / 80 = 18.75 rounded down.
        EXPECT_EQ(::SendMessageW(::GetDlgItem(window, kProgressBar), PBM_GETPOS, 0, 0) * 50,
                  18 * ::SendMessageW(::GetDlgItem(window, kProgressBar), PBM_GETRANGE, FALSE, 0));
        screenshot(window, "progress_dialog_win32.bmp");
        click(window, 2);
    });
    std::intptr_t result = 0;
    ASSERT_EQ(window::run_modal(progress_template(), nullptr, progress_for_test,
                                reinterpret_cast<std::intptr_t>(record), &result),
              window::ShowError::kNone);
    user.join();
    // Cancelling also ends the dialog with 1; the record's field tells that it was a cancel.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record[static_cast<int>(ProgressField::kCancelled)], 1);
}

}  // namespace
