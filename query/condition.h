// Condition entries and the two tests that compare one with a row: the stop
// test of a keyed scan and the row test that decides profile conditions.
// Entries are what query planning makes of qualifiers and what insert and
// update make of their values; the value is always LINC field text.
//
// Comparison of a field text F with a value text V over the entry's length
// (bytes past the end of either text count as NUL):
//   equal   the bytes are identical, or plus and minus zero: F and V differ
//           only in their first byte, both of which are signs, and every
//           other byte of F is '0' but at most one '.'. The row test also
//           takes an empty F as equal to a signed V that reads as zero.
//   order   signs decide first ('-' against '+' is less); otherwise the
//           first differing byte, compared as a signed 8-bit value.
#pragma once

#include <string>
#include <string_view>

namespace query {

// One condition entry. column is the column number (-2 for ROWID), op an
// operator code 7 to 12 (other codes never match).
struct Condition {
    int column = 0;
    int offset = 0;
    int length = 0;
    std::string value;  // field text
    int value_type = 0;
    int op = 0;
};

// Room for a record number written as "%010ld".
struct RowidText {
    char text[24];
};

// F for an entry: the entry's bytes of the row, cut at the first NUL (empty
// when they lie outside the row); for column -2 or rowid_column the record
// number, written into scratch.
std::string_view field_text(const Condition& entry, std::string_view row, long record_number,
                            int rowid_column, RowidText& scratch);

// The stop test: true when F stands in the entry's relation to its value
// (7 F < V, 8 F > V, 9 F >= V, 10 F <= V, 11 F = V, 12 F != V).
bool stop_fires(const Condition& entry, std::string_view field);

// The row test: true when the entry's relation holds (11 equal, 12 not
// equal, 7 not equal and less, 8 not equal and greater, 9 not less and 10 not
// greater by the order alone). Any other operator holds.
bool row_test(const Condition& entry, std::string_view field);

}  // namespace query
