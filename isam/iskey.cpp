/*
 * Packs the fields of a record into one flat key and orders such keys. The parts lie back to back
 * in descriptor order, so building, scattering, the null test and comparing all walk them with a
 * running offset. compare_keys finds the first differing byte and the part that holds it, then
 * compare_part decides by that part's type. Copies and comparisons do no bounds checks of their
 * own; they depend on part starts and lengths of the kind validate_description accepts.
 */
#include "isam/iskey.h"

#include <algorithm>
#include <cstring>

#include "isam/isfile.h"

namespace isam {
namespace {

// Indexed by type code. A 0 marks a code without a unit: validate_description refuses it, and
// compare_part must not divide by it.
constexpr int kUnitSizes[] = {1, 2, 4, 8, 4, 2, 4, 1, 0, 1};
constexpr int kIntegerCells = 19;
constexpr int kCellCount = 38;

int type_code(const KeyPart& part) {
    return part.type & KT_TYPE_MASK;
}

template <typename T>
T load_native(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
int compare_native(const std::uint8_t* a, const std::uint8_t* b) {
    // Never gives 0, since callers come here only with differing bytes. For a NaN, or 0 against
    // -0, the test fails both ways round and both calls give -1, which is what keys_unordered
    // looks for.
    return load_native<T>(a) > load_native<T>(b) ? 1 : -1;
}

// Compares the part that holds the first differing byte i; s is the part's
// start in the key. Multi-unit native parts compare the unit holding i, since
// the units before it are equal.
int compare_part(const KeyPart& part, std::size_t s, std::size_t i, const std::uint8_t* a,
                 const std::uint8_t* b) {
    int code = type_code(part);
    std::size_t unit = code <= KT_NUMERIC_TEXT ? static_cast<std::size_t>(kUnitSizes[code]) : 1;
    // Rounds i down to the start of its unit: with s = 4, 4-byte units and i = 10, u is 4 + 6 / 4
    // * 4 = 8.
    std::size_t u = unit ? s + (i - s) / unit * unit : i;
    switch (code) {
        case KT_INT16:
        case KT_INT32:
            // Only the part's first byte carries a sign: FF FF against 00 01 gives -1 - 0, so -1
            // sorts below 1. Later bytes, also those of further units in the part, compare
            // unsigned.
            if (i == s) return static_cast<std::int8_t>(a[i]) - static_cast<std::int8_t>(b[i]);
            return a[i] - b[i];
        case KT_NATIVE_INT16:
            return compare_native<std::int16_t>(a + u, b + u);
        case KT_NATIVE_INT32:
            return compare_native<std::int32_t>(a + u, b + u);
        case KT_FLOAT:
            return compare_native<float>(a + u, b + u);
        case KT_DOUBLE:
            return compare_native<double>(a + u, b + u);
        // Parses the whole part, because one number can be spelled with different bytes: " 1" and
        // "+1" differ at their first byte yet compare as 0.
        case KT_NUMERIC_TEXT: {
            std::size_t n = static_cast<std::size_t>(part.length);
            return compare_numeric_text(parse_numeric_text(a + s, n), parse_numeric_text(b + s, n));
        }
        default:
            return a[i] - b[i];
    }
}

}  // namespace

int part_unit_size(int code) {
    return code >= 0 && code <= KT_NUMERIC_TEXT ? kUnitSizes[code] : 0;
}

int key_length_of(const KeyDescriptor& key) {
    int length = 0;
    for (int i = 0; i < key.part_count; ++i) length += key.parts[i].length;
    return length;
}

// For strings, whatever follows the first zero byte in the record is left out, so two records with
// the same text but different leftovers get equal keys: "AB", 0, "xyz" in a 6-byte part becomes
// "AB" and four zeros.
void build_key(const KeyDescriptor& key, const std::uint8_t* record, std::uint8_t* out) {
    for (int i = 0; i < key.part_count; ++i) {
        const KeyPart& part = key.parts[i];
        std::size_t length = static_cast<std::size_t>(part.length);
        const std::uint8_t* from = record + part.start;
        if (type_code(part) == KT_STRING) {
            std::size_t text = std::find(from, from + length, 0) - from;
            std::memcpy(out, from, text);
            std::memset(out + text, 0, length - text);
        } else {
            std::memcpy(out, from, length);
        }
        out += length;
    }
}

void scatter_key(const KeyDescriptor& key, const std::uint8_t* in, std::uint8_t* record) {
    for (int i = 0; i < key.part_count; ++i) {
        const KeyPart& part = key.parts[i];
        std::memcpy(record + part.start, in, static_cast<std::size_t>(part.length));
        in += part.length;
    }
}

bool keys_equal(std::size_t length, const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, length) == 0;
}

// The fill byte is the high byte of the part's type: a type of 0x2000 has code 0 and is null when
// filled with spaces (0x20). One byte that differs in one part makes the whole key count as not
// null.
bool is_null_key(const KeyDescriptor& key, const std::uint8_t* in) {
    if (!(key.flags & KF_NULL_KEY)) return false;
    for (int i = 0; i < key.part_count; ++i) {
        const KeyPart& part = key.parts[i];
        auto fill = static_cast<std::uint8_t>(part.type >> 8);
        const std::uint8_t* end = in + part.length;
        if (std::find_if(in, end, [fill](std::uint8_t c) { return c != fill; }) != end) {
            return false;
        }
        in = end;
    }
    return true;
}

// A description without parts passes before its flags are looked at. The unit test for 0 must stay
// ahead of the modulo, which would otherwise divide by zero.
bool validate_description(const KeyDescriptor& key, std::uint32_t record_length) {
    if (key.part_count == 0) return true;
    if (key.part_count < 0 || key.part_count > ISAM_MAX_PARTS || key.flags >= 64) return false;
    int total = 0;
    for (int i = 0; i < key.part_count; ++i) {
        const KeyPart& part = key.parts[i];
        int unit = part_unit_size(type_code(part));
        // A negative length would make every copy of the part run wild.
        if (part.start < 0 || part.length <= 0 || unit == 0 || part.length % unit != 0) {
            return false;
        }
        // A part may end exactly at the record's end: with 64-byte records, start 60 and length 4
        // pass, length 5 does not.
        if (record_length != 0 &&
            static_cast<std::uint32_t>(part.start + part.length) > record_length) {
            return false;
        }
        total += part.length;
    }
    return total <= ISAM_MAX_KEY_LENGTH;
}

int find_description(const std::vector<KeyCursor>& cursors, const KeyDescriptor& key) {
    if (key.part_count == 0) return static_cast<int>(cursors.size());
    for (std::size_t k = 0; k < cursors.size(); ++k) {
        const KeyDescriptor& stored = cursors[k].description;
        if (stored.part_count != key.part_count ||
            (stored.flags & KF_NULL_KEY) != (key.flags & KF_NULL_KEY)) {
            continue;
        }
        // The high byte holds the fill byte, which matters only to null keys; without KF_NULL_KEY,
        // descriptions that differ just there are the same index. The descending bit lies in the
        // low byte and is compared either way.
        std::uint16_t type_mask = (key.flags & KF_NULL_KEY) ? 0xFFFF : 0x00FF;
        bool same = true;
        for (int i = 0; i < key.part_count && same; ++i) {
            const KeyPart& x = stored.parts[i];
            const KeyPart& y = key.parts[i];
            same = x.start == y.start && x.length == y.length &&
                   (x.type & type_mask) == (y.type & type_mask);
        }
        if (same) return static_cast<int>(k);
    }
    return -1;
}

int compare_keys(const KeyDescriptor& key, std::size_t length, const std::uint8_t* a,
                 const std::uint8_t* b) {
    std::size_t i = std::mismatch(a, a + length, b).first - a;
    if (i == length) return 0;
    std::size_t s = 0;
    for (int p = 0; p < key.part_count; ++p) {
        const KeyPart& part = key.parts[p];
        std::size_t end = s + static_cast<std::size_t>(part.length);
        if (i < end) {
            int result = compare_part(part, s, i, a, b);
            return (part.type & KT_DESCENDING) ? -result : result;
        }
        s = end;
    }
    // Reached when the differing byte lies beyond the last part, so length exceeds the sum of the
    // part lengths. After the report, plain byte order decides.
    check_report("iskey", 106);
    return a[i] - b[i];
}

bool keys_unordered(const KeyDescriptor& key, std::size_t length, const std::uint8_t* a,
                    const std::uint8_t* b) {
    return compare_keys(key, length, a, b) < 0 && compare_keys(key, length, b, a) < 0;
}

NumericText parse_numeric_text(const std::uint8_t* text, std::size_t length) {
    NumericText value;
    std::size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) value.negative = text[i++] == '-';
    // Without a point, dot equals length and all remaining characters are integer digits; the
    // fraction is then empty.
    std::size_t dot = std::find(text + i, text + length, '.') - text;
    // Digits beyond the 19 cells on either side are dropped.
    std::size_t integer = std::min<std::size_t>(dot - i, kIntegerCells);
    // Fills leftwards from cell 18, so numbers of different lengths line up by place value:
    // "-12.5" puts 2 in cell 18, 1 in cell 17 and, in the loop below, 5 in cell 19.
    for (std::size_t k = 0; k < integer; ++k) {
        value.cells[kIntegerCells - 1 - k] = static_cast<std::int8_t>(text[dot - 1 - k] - '0');
    }
    std::size_t fraction =
        dot < length ? std::min<std::size_t>(length - dot - 1, kIntegerCells) : 0;
    for (std::size_t k = 0; k < fraction; ++k) {
        value.cells[kIntegerCells + k] = static_cast<std::int8_t>(text[dot + 1 + k] - '0');
    }
    // Drops the sign of zero, so "-0" and "0" compare equal instead of being split by the sign
    // test in compare_numeric_text.
    if (std::all_of(value.cells, value.cells + kCellCount, [](std::int8_t c) { return c == 0; })) {
        value.negative = false;
    }
    return value;
}

int compare_numeric_text(const NumericText& a, const NumericText& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    // The first differing cell decides for both signs alike: for "-1" and "-5" cell 18 gives 1 - 5
    // = -4.
    for (int k = 0; k < kCellCount; ++k) {
        if (a.cells[k] != b.cells[k]) return a.cells[k] - b.cells[k];
    }
    return 0;
}

}  // namespace isam
