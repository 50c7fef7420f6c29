/*
 * Turns key descriptions from text into a KeyDescriptor and back, and renders built keys for
 * reading. parse_key_spec splits at '/', gives the left side to parse_flags and each '+' piece to
 * parse_part; the flags must come first, because KF_NULL_KEY decides whether a part stores its
 * fill byte. Parsing and formatting read the same name tables, so a new table row takes effect in
 * both directions. A failed parse can leave its output partly filled.
 */
#include "tools/keyspec.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/iskey.h"
#include "tools/record_text.h"

namespace tools {
namespace {

const FlagName kKeyFlagNames[] = {
    {"dups", KF_DUPLICATES},      {"dupcompress", KF_DUP_COMPRESS}, {"lead", KF_LEAD_COMPRESS},
    {"trail", KF_TRAIL_COMPRESS}, {"zerofill", KF_ZERO_FILL},       {"nullkey", KF_NULL_KEY},
};

struct TypeName {
    const char* name;
    int code;
    // Used when the text gives no "=HH"; it reaches the stored type only for null keys.
    std::uint8_t default_fill;
};
const TypeName kTypeNames[] = {
    {"char", KT_CHAR, 0x20},        {"int16", KT_INT16, 0},   {"int32", KT_INT32, 0},
    {"double", KT_DOUBLE, 0},       {"float", KT_FLOAT, 0},   {"nint16", KT_NATIVE_INT16, 0},
    {"nint32", KT_NATIVE_INT32, 0}, {"string", KT_STRING, 0}, {"numtext", KT_NUMERIC_TEXT, 0x20},
};

// Without a separator the whole text is the field and nothing remains, so the last field needs no
// terminator.
std::string_view next_field(std::string_view* text, char separator) {
    std::size_t at = text->find(separator);
    std::string_view field = text->substr(0, at);
    text->remove_prefix(at == std::string_view::npos ? text->size() : at + 1);
    return field;
}

template <typename T>
bool parse_number(std::string_view text, T* value, int base = 10) {
    // from_chars stops quietly at the first character it cannot use, so the end check is what
    // rejects "12x". Empty text and values outside T, such as 40000 for an int16, come back as
    // errors.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

bool parse_part(std::string_view text, bool null_key, KeyPart* part, std::string* error) {
    std::string_view whole = text;
    std::int16_t start = 0, length = 0;
    // "10.8.numtext-=20" splits into "10", "8", "numtext-" and fill "20"; the trailing '-' is then
    // cut off so that the name matches the table.
    std::string_view start_text = next_field(&text, '.');
    std::string_view length_text = next_field(&text, '.');
    std::string_view type_text = next_field(&text, '=');
    std::string_view fill_text = text;
    bool descending = !type_text.empty() && type_text.back() == '-';
    if (descending) type_text.remove_suffix(1);
    const TypeName* type = nullptr;
    for (const TypeName& t : kTypeNames) {
        if (type_text == t.name) type = &t;
    }
    // Starts at the type's default, which stays when no fill is written. A fill on a key without
    // KF_NULL_KEY must still be valid hex, but is not stored.
    std::uint8_t fill = type ? type->default_fill : 0;
    if (!parse_number(start_text, &start) || !parse_number(length_text, &length) || !type ||
        (!fill_text.empty() && !parse_number(fill_text, &fill, 16))) {
        *error = "bad key part \"" + std::string(whole) + "\"";
        return false;
    }
    part->start = start;
    part->length = length;
    // The fill byte sits in the high half of the type word: 0x20 adds 0x2000.
    part->type = static_cast<std::uint16_t>(type->code | (descending ? KT_DESCENDING : 0) |
                                            (null_key ? fill << 8 : 0));
    return true;
}

template <typename T>
std::string native_number(const std::uint8_t* bytes) {
    T value;
    // Copied because key bytes need not be aligned for T; the value is read in this machine's byte
    // order.
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::is_floating_point_v<T>) {
        char text[40];
        // 17 significant digits are enough to tell any two doubles apart.
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}

std::string part_text(int type, const std::uint8_t* bytes, std::size_t length) {
    // A number part of several units has no one value to show.
    if (isam::part_unit_size(type) > 1 &&
        length != static_cast<std::size_t>(isam::part_unit_size(type))) {
        return "0x" + to_hex(bytes, length);
    }
    // The number cases read a size fixed by the type and ignore length, so they rely on the check
    // above.
    switch (type) {
        case KT_INT16:
            return std::to_string(isam::load2(bytes));
        case KT_INT32:
            return std::to_string(static_cast<std::int32_t>(isam::load4(bytes)));
        case KT_NATIVE_INT16:
            return native_number<std::int16_t>(bytes);
        case KT_NATIVE_INT32:
            return native_number<std::int32_t>(bytes);
        case KT_FLOAT:
            return native_number<float>(bytes);
        case KT_DOUBLE:
            return native_number<double>(bytes);
        default: {
            // Only KT_STRING is trimmed of zero bytes; the other types that land here, unlisted
            // codes included, are trimmed of spaces. A part that is all pad prints as "".
            std::uint8_t pad = type == KT_STRING ? 0 : ' ';
            while (length > 0 && bytes[length - 1] == pad) --length;
            return "\"" + printable(bytes, length) + "\"";
        }
    }
}

}  // namespace

std::string format_key(const KeyDescriptor& description, const std::uint8_t* key) {
    std::string text;
    // Parts lie back to back in a built key, so the offset is the sum of the earlier lengths, not
    // part.start. For "0.1.char+10.8.numtext-" the second part is read at 1, not 10.
    std::size_t at = 0;
    for (int i = 0; i < description.part_count; ++i) {
        const KeyPart& part = description.parts[i];
        std::size_t length = static_cast<std::size_t>(part.length);
        if (i) text += '|';
        text += part_text(part.type & KT_TYPE_MASK, key + at, length);
        at += length;
    }
    return text;
}

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this source.
const FlagName kFileFlagNames[3] = {{"keymask", isam::kFileKeyMask},
                                    {"noreuse", isam::kFileNoReuse},
                                    {"compress", isam::kFileCompress}};

bool parse_flags(std::string_view text, const FlagName* names, std::size_t count,
                 std::uint16_t* flags, std::string* error) {
    *flags = 0;
    // Empty text is valid and leaves no flags set. A repeated name sets the same bit again.
    while (!text.empty()) {
        std::string_view name = next_field(&text, ',');
        const FlagName* found = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            if (name == names[i].name) found = &names[i];
        }
        if (!found) {
            *error = "unknown flag \"" + std::string(name) + "\"";
            return false;
        }
        *flags |= found->bit;
    }
    return true;
}

std::string format_flags(std::uint16_t flags, const FlagName* names, std::size_t count) {
    std::string text;
    // Names come out in table order, whatever order they were typed in: "lead,dups" returns as
    // "dups,lead". Bits without a table row are left out.
    for (std::size_t i = 0; i < count; ++i) {
        if (!(flags & names[i].bit)) continue;
        if (!text.empty()) text += ',';
        text += names[i].name;
    }
    return text;
}

bool parse_key_spec(std::string_view text, KeyDescriptor* key, std::string* error) {
    *key = KeyDescriptor{};
    // The slash is required even without flags, as in "/0.4.int32".
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        *error = "key \"" + std::string(text) + "\" has no '/'";
        return false;
    }
    if (!parse_flags(text.substr(0, slash), kKeyFlagNames, std::size(kKeyFlagNames), &key->flags,
                     error)) {
        return false;
    }
    std::string_view parts = text.substr(slash + 1);
    for (;;) {
        // Tested before the slot is used, so a part beyond the limit is refused rather than
        // written.
        if (key->part_count == ISAM_MAX_PARTS) {
            *error = "more than 64 key parts";
            return false;
        }
        std::size_t plus = parts.find('+');
        KeyPart& part = key->parts[key->part_count];
        if (!parse_part(parts.substr(0, plus), key->flags & KF_NULL_KEY, &part, error)) {
            return false;
        }
        // Running total of the part lengths: parts of 1 and 8 bytes give 9.
        key->key_length = static_cast<std::int16_t>(key->key_length + part.length);
        ++key->part_count;
        // Success is reached only after a parsed part, so "dups/" and a trailing '+' both fail on
        // an empty piece.
        if (plus == std::string_view::npos) return true;
        parts.remove_prefix(plus + 1);
    }
}

std::string format_key_spec(const KeyDescriptor& key) {
    std::string text = format_flags(key.flags, kKeyFlagNames, std::size(kKeyFlagNames)) + "/";
    for (int i = 0; i < key.part_count; ++i) {
        const KeyPart& part = key.parts[i];
        if (i) text += '+';
        text += std::to_string(part.start) + "." + std::to_string(part.length) + ".";
        // Stands for a code without a table row; parse_key_spec does not accept such a name.
        std::string name = "type" + std::to_string(part.type & KT_TYPE_MASK);
        for (const TypeName& t : kTypeNames) {
            if ((part.type & KT_TYPE_MASK) == t.code) name = t.name;
        }
        text += name;
        if (part.type & KT_DESCENDING) text += '-';
        if (key.flags & KF_NULL_KEY) {
            char fill[8];
            // Written even when it equals the type's default. The type word has 16 bits, so the
            // shift leaves at most ff.
            std::snprintf(fill, sizeof fill, "=%02x", part.type >> 8);
            text += fill;
        }
    }
    return text;
}

}  // namespace tools
