/*
 * Turns record bytes into text and back, and works out how many bytes a record of an open file
 * takes. The text functions work on the memory they are given and keep no state. The two size
 * functions look the handle up on each call, so their answer follows the file's present state.
 */
#include "tools/record_text.h"

#include <algorithm>
#include <cstdio>

#include "isam/isam.h"
#include "isam/isfile.h"
#include "platform/platform.h"

namespace tools {

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string grouped(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an insertion doesn't shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping at 3 avoids a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string set_base(std::string_view name) {
    for (std::string_view suffix : {".idx", ".dat"}) {
        // The name must be longer than the suffix, so ".idx" alone stays as it is. One suffix at
        // most is removed: "a.idx.dat" gives "a.idx".
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return std::string(name.substr(0, name.size() - suffix.size()));
        }
    }
    return std::string(name);
}

std::string printable(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // The backslash is escaped too, as \x5c, so a backslash in the result always begins an
        // escape.
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\') {
            text += static_cast<char>(bytes[i]);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", bytes[i]);
        text += escaped;
    }
    return text;
}

std::string format_fields(const std::uint8_t* record, std::size_t size,
                          const std::vector<dictionary::FieldEntry>& fields) {
    std::string text;
    for (const dictionary::FieldEntry& field : fields) {
        std::size_t offset = static_cast<std::size_t>(field.offset);
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. A field that only overruns is cut: offset 8, length 8 in a 12-byte record gives 4
        // bytes.
        if (offset >= size) continue;
        std::size_t length =
            std::min(static_cast<std::size_t>(field.storage_length), size - offset);
        while (length > 0 && record[offset + length - 1] == ' ') --length;
        if (!text.empty()) text += '\t';
        text += field.name + "=" + printable(record + offset, length);
    }
    return text;
}

bool from_hex(std::string_view text, std::vector<std::uint8_t>* out) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An even length also keeps text[i + 1] in range. After a bad digit, out holds the bytes
    // decoded so far, so use it only on true; empty text gives true and no bytes.
    if (text.size() % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::size_t record_buffer_size(int isfd) {
    const isam::IsamFile* file = isam::look_up(isfd);
    if (!file) return 0;
    if (file->mode & isam::kVariableLength) return file->max_length;
    if (file->record_length != 0 || file->cursors.empty()) return file->record_length;
    // Only the first cursor's key is measured: parts at 0 of length 4 and at 4 of length 8 give
    // 12.
    std::size_t end = 0;
    const KeyDescriptor& key = file->cursors[0].description;
    for (int i = 0; i < key.part_count; ++i) {
        end = std::max<std::size_t>(
            end, static_cast<std::size_t>(key.parts[i].start + key.parts[i].length));
    }
    return end;
}

std::size_t record_size(int isfd) {
    const isam::IsamFile* file = isam::look_up(isfd);
    if (file && (file->mode & isam::kVariableLength)) return file->current_length;
    // An unknown handle ends up here too and gives 0.
    return record_buffer_size(isfd);
}

}  // namespace tools
