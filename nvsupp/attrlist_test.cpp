/*
 * Tests the attribute list functions through their C interface: accepted and refused connection
 * strings, length handling, lookup, appending, changing and null arguments. Each test takes a
 * memory handle of its own and starts from a null list, which the first successful parse or append
 * creates. Lists are never freed separately, since they go with the handle; pairs_of turns one
 * into plain strings for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lets a unique_ptr release the handle at the end of its scope, also when a failed ASSERT leaves
// the test early. List and text pointers must not be used after that.
struct MemoryDeleter {
    void operator()(NvMemory* mem) const { nv_mem_release_handle(mem); }
};
using Memory = std::unique_ptr<NvMemory, MemoryDeleter>;

// Copies the texts, so comparisons go by content and order and not by pointer. A null list gives
// no pairs, because its count is 0.
Pairs pairs_of(const NvAttrList* list) {
    Pairs pairs;
    for (int i = 0; i < attribute_count(list); ++i) {
        const char* keyword = nullptr;
        const char* value = nullptr;
        EXPECT_EQ(attribute_at(list, i, &keyword, &value), 0);
        pairs.emplace_back(keyword, value);
    }
    return pairs;
}

// The cases fix the grammar: blank segments are skipped, blanks around keywords and plain values
// are trimmed, and only the first equals sign splits, so "A=1=2" gives A the value "1=2". Braces
// at the start of a value protect semicolons and blanks inside it, while a brace further on, as in
// "x{y", is ordinary text. Repeated keywords are all kept.
TEST(SupportAttrList, ParsesGoodStrings) {
    const struct {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {" ; ;; ", {}},
        {"INI=C:\\DATA;DATE=1", {{"INI", "C:\\DATA"}, {"DATE", "1"}}},
        {"  INI = C:\\My Data ; DATE= 1 ;", {{"INI", "C:\\My Data"}, {"DATE", "1"}}},
        {"OVERRIDE=;DBNAME= ;MAXIDX=-1", {{"OVERRIDE", ""}, {"DBNAME", ""}, {"MAXIDX", "-1"}}},
        {"A=1=2", {{"A", "1=2"}}},
        {"SQITarget1={INI=C:\\DATA;DATE=1};SQICount=1",
         {{"SQITarget1", "INI=C:\\DATA;DATE=1"}, {"SQICount", "1"}}},
        {"A = { kept as is } ;B={}", {{"A", " kept as is "}, {"B", ""}}},
        {"A=x{y", {{"A", "x{y"}}},
        {"a=first;A=second", {{"a", "first"}, {"A", "second"}}},
    };
    for (const auto& c : cases) {
        Memory mem(nv_mem_alloc_handle(0));
        NvAttrList* list = nullptr;
        // The length -3 means that the text runs to its terminating zero.
        EXPECT_EQ(parse_connection_string(&list, mem.get(), c.text, -3, 0, 0), 0) << c.text;
        EXPECT_EQ(pairs_of(list), c.pairs) << c.text;
    }
}

// Each bad string is tried twice, on a null list and on one that holds a pair. Strings such as
// "A=1;;=" begin with a good pair, so they show that nothing is added before the whole text has
// been accepted.
TEST(SupportAttrList, RefusesMalformedStringsAndKeepsTheList) {
    const char* cases[] = {
        "INI",        "INI=C:\\DATA;DATE", "=1",         "  =1;A=2", "A=1;;=",
        "A={unended", "A={x};B={y",        "A={x}y;B=1", "A={x} y",  "A=1;{B}",
    };
    for (const char* text : cases) {
        Memory mem(nv_mem_alloc_handle(0));
        NvAttrList* list = nullptr;
        EXPECT_NE(parse_connection_string(&list, mem.get(), text, -3, 0, 0), 0) << text;
        EXPECT_EQ(list, nullptr) << text;

        // The refused parse left the list null, so this call creates it. It has to succeed, or the
        // comparison below would prove nothing.
        ASSERT_EQ(parse_connection_string(&list, mem.get(), "KEEP=1", -3, 0, 0), 0);
        EXPECT_NE(parse_connection_string(&list, mem.get(), text, -3, 0, 0), 0) << text;
        EXPECT_EQ(pairs_of(list), (Pairs{{"KEEP", "1"}})) << text;
    }
}

TEST(SupportAttrList, TakesTheGivenLengthUpToAZeroByte) {
    Memory mem(nv_mem_alloc_handle(0));
    NvAttrList* list = nullptr;
    // Three characters of "A=1;B=2" are "A=1", so B is never seen.
    ASSERT_EQ(parse_connection_string(&list, mem.get(), "A=1;B=2", 3, 0, 0), 0);
    EXPECT_EQ(pairs_of(list), (Pairs{{"A", "1"}}));

    const char buffer[] = "C=3\0D=4";
    // The size is 8: seven characters, one of them the zero byte in the middle, and the
    // terminator. Reading stops at the inner zero, so D is not added, and C joins the A left by
    // the first parse.
    ASSERT_EQ(parse_connection_string(&list, mem.get(), buffer, sizeof buffer, 0, 0), 0);
    EXPECT_EQ(pairs_of(list), (Pairs{{"A", "1"}, {"C", "3"}}));
    // A negative length is not accepted in general: -1 is refused where -3 is taken.
    EXPECT_NE(parse_connection_string(&list, mem.get(), "A=1", -1, 0, 0), 0);
}

TEST(SupportAttrList, LooksUpAppendsAndModifies) {
    Memory mem(nv_mem_alloc_handle(0));
    NvAttrList* list = nullptr;
    ASSERT_EQ(
        parse_connection_string(&list, mem.get(), "SQIDriver1=orvo_sqi;dup=1;DUP=2", -3, 0, 0), 0);
    EXPECT_STREQ(get_attribute_value(list, "sqidriver1"), "orvo_sqi");
    EXPECT_STREQ(get_attribute_value(list, "Dup"), "1");
    EXPECT_EQ(get_attribute_value(list, "SQITarget1"), nullptr);

    // Fetched before the change, to show that the old text outlives its replacement in the list.
    const char* old_value = get_attribute_value(list, "SQIDRIVER1");
    EXPECT_EQ(modify_connection_string(&list, "sqiDriver1", "other", mem.get()), 0);
    EXPECT_STREQ(get_attribute_value(list, "SQIDriver1"), "other");
    EXPECT_STREQ(old_value, "orvo_sqi");  // still alive until the handle goes
    // Only the first of the two matching pairs changes; DUP keeps its 2, and the order and
    // spelling of the keywords stay the same.
    EXPECT_EQ(modify_connection_string(&list, "dup", "3", mem.get()), 0);
    EXPECT_EQ(pairs_of(list), (Pairs{{"SQIDriver1", "other"}, {"dup", "3"}, {"DUP", "2"}}));

    // Changing an absent keyword must fail without adding it, so the count stays 3 until
    // append_pair is called.
    EXPECT_NE(modify_connection_string(&list, "SQICount", "1", mem.get()), 0);
    EXPECT_EQ(attribute_count(list), 3);
    EXPECT_EQ(append_pair(&list, "SQICount", "1", mem.get()), 0);
    EXPECT_STREQ(get_attribute_value(list, "sqicount"), "1");

    NvAttrList* fresh = nullptr;
    EXPECT_EQ(append_pair(&fresh, "A", "", mem.get()), 0);
    EXPECT_EQ(pairs_of(fresh), (Pairs{{"A", ""}}));
}

// The first half runs on a null list, which must still be null afterwards: no refused call may
// create one as a side effect. The second half repeats the checks on a list with one pair, whose
// value must survive.
TEST(SupportAttrList, NullArgumentsFailWithoutHarm) {
    Memory mem(nv_mem_alloc_handle(0));
    NvAttrList* list = nullptr;
    const char* keyword = nullptr;
    const char* value = nullptr;
    EXPECT_NE(parse_connection_string(nullptr, mem.get(), "A=1", -3, 0, 0), 0);
    EXPECT_NE(parse_connection_string(&list, mem.get(), nullptr, -3, 0, 0), 0);
    // With neither a list nor a handle there is nothing to create the list under.
    EXPECT_NE(parse_connection_string(&list, nullptr, "A=1", -3, 0, 0), 0);
    EXPECT_NE(append_pair(&list, "A", "1", nullptr), 0);
    EXPECT_NE(append_pair(nullptr, "A", "1", mem.get()), 0);
    EXPECT_NE(append_pair(&list, nullptr, "1", mem.get()), 0);
    EXPECT_NE(append_pair(&list, "", "1", mem.get()), 0);
    EXPECT_NE(append_pair(&list, "A", nullptr, mem.get()), 0);
    EXPECT_NE(modify_connection_string(&list, "A", "1", mem.get()), 0);
    EXPECT_NE(modify_connection_string(nullptr, "A", "1", mem.get()), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(get_attribute_value(nullptr, "A"), nullptr);
    EXPECT_EQ(attribute_count(nullptr), 0);
    EXPECT_NE(attribute_at(nullptr, 0, &keyword, &value), 0);

    ASSERT_EQ(append_pair(&list, "A", "1", mem.get()), 0);
    EXPECT_EQ(get_attribute_value(list, nullptr), nullptr);
    EXPECT_NE(modify_connection_string(&list, nullptr, "2", mem.get()), 0);
    EXPECT_NE(modify_connection_string(&list, "A", nullptr, mem.get()), 0);
    // The list holds one pair, so 0 is the only valid index; 1 and -1 test both sides of it.
    EXPECT_NE(attribute_at(list, 1, &keyword, &value), 0);
    EXPECT_NE(attribute_at(list, -1, &keyword, &value), 0);
    EXPECT_NE(attribute_at(list, 0, nullptr, &value), 0);
    EXPECT_STREQ(get_attribute_value(list, "A"), "1");
}

}  // namespace
