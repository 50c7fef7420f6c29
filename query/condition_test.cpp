#include "query/condition.h"

#include <gtest/gtest.h>

namespace {

using query::Condition;

struct Case {
    const char* field;
    const char* value;
    int op;
    bool stop;  // stop_fires
    bool row;   // row_test
};

TEST(Condition, StopAndRowTests) {
    const Case cases[] = {
        // Plain bytes.
        {"ABC", "ABC", 11, true, true},
        {"ABC", "ABD", 11, false, false},
        {"ABC", "ABD", 12, true, true},
        {"ABC", "ABD", 7, true, true},
        {"ABD", "ABC", 8, true, true},
        {"ABC", "ABC", 7, false, false},
        {"ABC", "ABC", 9, true, true},
        {"ABC", "ABC", 10, true, true},
        {"ABC", "ABD", 9, false, false},
        {"ABD", "ABC", 10, false, false},
        // Signs decide first: -5 is less than +3.
        {"-5", "+3", 7, true, true},
        {"+3", "-5", 8, true, true},
        {"-5", "+3", 9, false, false},
        // Plus and minus zero are equal, with or without a point.
        {"+000", "-000", 11, true, true},
        {"-00.00", "+00.00", 11, true, true},
        {"+00.00", "-00.00", 12, false, false},
        {"+0.0.0", "-0.0.0", 11, false, false},  // two points: not a zero
        {"+001", "-001", 11, false, false},
        // Equal by zero, but the row test's 9 and 10 go by the order alone.
        {"-000", "+000", 9, true, false},
        {"-000", "+000", 7, false, false},
        {"+000", "-000", 10, true, false},
        // An empty field equals a signed zero in the row test only.
        {"", "+000", 11, false, true},
        {"", "+001", 11, false, false},
        {"", "000", 11, false, false},
        // Bytes compare signed: 0xE9 sorts before 'A'.
        {"\xE9", "A", 7, true, true},
        // Operators outside 7 to 12.
        {"ABC", "ABC", 13, false, true},
        {"ABC", "XYZ", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.op) + " " + c.value);
        Condition entry{1, 0, static_cast<int>(std::string_view(c.value).size()), c.value, 3, c.op};
        if (entry.length == 0) entry.length = 4;
        EXPECT_EQ(query::stop_fires(entry, c.field), c.stop);
        EXPECT_EQ(query::row_test(entry, c.field), c.row);
    }
}

TEST(Condition, FieldText) {
    query::RowidText scratch;
    std::string row = std::string("YNabc\0ef", 8);
    Condition entry{3, 2, 3, "abc", 3, 11};
    EXPECT_EQ(query::field_text(entry, row, 7, 9, scratch), "abc");
    entry.length = 6;
    EXPECT_EQ(query::field_text(entry, row, 7, 9, scratch), "abc");  // cut at NUL
    entry.offset = 5;
    EXPECT_EQ(query::field_text(entry, row, 7, 9, scratch), "");  // past the row
    entry.offset = -1;
    EXPECT_EQ(query::field_text(entry, row, 7, 9, scratch), "");
    entry.column = -2;
    EXPECT_EQ(query::field_text(entry, row, 17, 9, scratch), "0000000017");
    entry.column = 9;
    EXPECT_EQ(query::field_text(entry, row, 42, 9, scratch), "0000000042");
}

}  // namespace
