// UTF-8 and UTF-16 at the Windows boundary, for the Windows sources of
// platform/ only (platform_win32.cpp, window_win32.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Asks for the length first, then converts into a string of exactly that size. The byte count is
// given, so no terminator is counted: the three bytes of "€" make one unit. Empty text returns
// early because the call rejects a zero length.
inline std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

// The same two passes in reverse: one unit of "€" becomes three bytes.
inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace platform::win32
