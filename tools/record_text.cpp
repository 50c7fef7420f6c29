/*
 * Converts record bytes to and from hex, and derives record sizes from the state that
 * isam::look_up returns for an open descriptor. The size functions report 0 for a descriptor that
 * is not found.
 */
#include "tools/record_text.h"

#include <algorithm>

#include "isam/isam.h"
#include "isam/isfile.h"

namespace tools {

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0x2A becomes "2a".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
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
    if (text.size() % 2 != 0) return false;
    // Replaces earlier contents; on a bad digit out keeps the bytes decoded so far, so callers
    // must check the result.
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
    // A zero record length with a cursor present is the index-only case, sized from the first key
    // below.
    if (file->record_length != 0 || file->cursors.empty()) return file->record_length;
    std::size_t end = 0;
    const KeyDescriptor& key = file->cursors[0].description;
    for (int i = 0; i < key.part_count; ++i) {
        // Parts may be in any order, so the furthest end is taken: 10.8 followed by 0.1 gives 18,
        // not 1.
        end = std::max<std::size_t>(
            end, static_cast<std::size_t>(key.parts[i].start + key.parts[i].length));
    }
    return end;
}

std::size_t record_size(int isfd) {
    const isam::IsamFile* file = isam::look_up(isfd);
    // Changes from record to record, so it must be asked for after each read.
    if (file && (file->mode & isam::kVariableLength)) return file->current_length;
    return record_buffer_size(isfd);
}

}  // namespace tools
