/*
 * Reads a field out of a row and compares it with the value of a condition entry, giving the yes
 * or no that ends a scan or accepts a row. field_text supplies the text; stop_fires and row_test
 * pass it to relate, which works out equality and order separately, and then read their operator
 * from those two results. No state is kept between calls.
 */
#include "query/condition.h"

#include <cstdio>

namespace query {
namespace {

bool is_sign(char c) {
    return c == '+' || c == '-';
}

// The byte at i, NUL past the end.
char byte_at(std::string_view text, std::size_t i) {
    return i < text.size() ? text[i] : '\0';
}

// F is zero written with a sign: only '0' after the first byte, at most one '.'.
bool is_signed_zero(std::string_view f, std::size_t length) {
    // The first byte is left to the caller. A field shorter than length fails, because the NUL
    // read past its end is not '0'.
    int points = 0;
    for (std::size_t i = 1; i < length; ++i) {
        char c = byte_at(f, i);
        if (c == '.' && ++points == 1) continue;
        if (c != '0') return false;
    }
    return true;
}

// V's leading number (after its sign) has no digit but '0'.
bool reads_as_zero(std::string_view v) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c >= '1' && c <= '9') return false;
        if (c != '0' && c != '.') break;
    }
    return true;
}

// The two members can disagree: -000 against +000 is equal, yet order stays -1. The tests below
// differ in which one they go by.
struct Relation {
    bool equal;
    int order;  // < 0 F less, 0 no difference, > 0 F greater
};

Relation relate(std::string_view f, std::string_view v, int entry_length, bool row_rule) {
    auto length = static_cast<std::size_t>(entry_length > 0 ? entry_length : 0);
    std::size_t first_difference = length;
    for (std::size_t i = 0; i < length; ++i) {
        if (byte_at(f, i) != byte_at(v, i)) {
            first_difference = i;
            break;
        }
    }
    Relation r{first_difference == length, 0};
    char f0 = byte_at(f, 0), v0 = byte_at(v, 0);
    if (f0 == '-' && v0 == '+') {
        r.order = -1;
    } else if (f0 == '+' && v0 == '-') {
        r.order = 1;
    } else if (!r.equal) {
        // Signed comparison puts bytes from 0x80 up below ASCII: 0xE9 is -23 and sorts before 'A',
        // 65.
        auto fb = static_cast<signed char>(byte_at(f, first_difference));
        auto vb = static_cast<signed char>(byte_at(v, first_difference));
        r.order = fb < vb ? -1 : 1;
    }
    if (!r.equal && is_sign(v0)) {
        bool differ_in_first_only = true;
        for (std::size_t i = 1; i < length && differ_in_first_only; ++i)
            differ_in_first_only = byte_at(f, i) == byte_at(v, i);
        // Only equal changes here; order keeps the result of the sign test, and row_test goes by
        // that for 9 and 10.
        if (differ_in_first_only && is_sign(f0) && is_signed_zero(f, length)) r.equal = true;
        if (row_rule && f0 == '\0' && reads_as_zero(v)) r.equal = true;
    }
    return r;
}

}  // namespace

std::string_view field_text(const Condition& entry, std::string_view row, long record_number,
                            int rowid_column, RowidText& scratch) {
    // Tested before the offset, so the entry's offset and length play no part for a record number.
    // The view returned points into scratch, which must outlive it.
    if (entry.column == -2 || entry.column == rowid_column) {
        int n = std::snprintf(scratch.text, sizeof scratch.text, "%010ld", record_number);
        return {scratch.text, static_cast<std::size_t>(n)};
    }
    // Negative values are ruled out before the casts, which would turn them into huge sizes.
    if (entry.offset < 0 || entry.length < 0 ||
        static_cast<std::size_t>(entry.offset) + static_cast<std::size_t>(entry.length) >
            row.size())
        return {};
    std::string_view f =
        row.substr(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.length));
    return f.substr(0, f.find('\0'));
}

bool stop_fires(const Condition& entry, std::string_view field) {
    Relation r = relate(field, entry.value, entry.length, false);
    // A field equal by zero is neither less nor greater here, so 9 and 10 both hold for it.
    bool less = !r.equal && r.order < 0;
    bool greater = !r.equal && r.order > 0;
    switch (entry.op) {
        case 7:
            return less;
        case 8:
            return greater;
        case 9:
            return !less;
        case 10:
            return !greater;
        case 11:
            return r.equal;
        case 12:
            return !r.equal;
        default:
            return false;
    }
}

bool row_test(const Condition& entry, std::string_view field) {
    Relation r = relate(field, entry.value, entry.length, true);
    switch (entry.op) {
        case 7:
            return !r.equal && r.order < 0;
        case 8:
            return !r.equal && r.order > 0;
        case 9:
            return r.order >= 0;
        case 10:
            return r.order <= 0;
        case 11:
            return r.equal;
        case 12:
            return !r.equal;
        default:
            return true;
    }
}

}  // namespace query
