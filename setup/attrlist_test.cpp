// The setup library's own connection-string parser.
#include "setup/attrlist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using orvoset::DefaultDsn;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Attribute has no == of its own, so the pairs are copied into a type that EXPECT_EQ can compare.
// Their order is kept and therefore tested too.
Pairs pairs_of(const orvoset::AttrList& list) {
    Pairs out;
    for (const auto& pair : list.pairs) out.emplace_back(pair.keyword, pair.value);
    return out;
}

TEST(SetupAttrList, ParsesConnectionStrings) {
    struct Case {
        const char* text;
        DefaultDsn rule;
        Pairs expected;
    };
    // The expected lists are complete and in order: a repeated DSN keeps its first place with the
    // last value, and an added DSN=DEFAULT comes at the end. In "DSN=z;junk;B=2" the keyword runs
    // on to the next '=', which makes it "JUNK;B".
    const Case cases[] = {
        {"", DefaultDsn::kAdd, {}},
        {";", DefaultDsn::kAdd, {}},
        {"a=1;Ini=C:\\DATA;",
         DefaultDsn::kAdd,
         {{"A", "1"}, {"INI", "C:\\DATA"}, {"DSN", "DEFAULT"}}},
        {"a=1", DefaultDsn::kPairsOnly, {{"A", "1"}}},
        {"DSN=x;dsn=y;Description=", DefaultDsn::kAdd, {{"DSN", "y"}, {"DESCRIPTION", ""}}},
        {"Driver={Orvo;III};X=1", DefaultDsn::kAdd, {{"DRIVER", "Orvo;III"}, {"X", "1"}}},
        {"FILEDSN=f;SQITarget1={INI=C:\\D;DATE=1};RemoteString2={p;q}",
         DefaultDsn::kAdd,
         {{"FILEDSN", "f"}, {"SQITARGET1", "INI=C:\\D;DATE=1"}, {"REMOTESTRING2", "p;q"}}},
        // Braces count only for those keywords: the rest of the text has no '=' and ends parsing.
        {"DSN=z;OTHER={p;q}", DefaultDsn::kAdd, {{"DSN", "z"}, {"OTHER", "{p"}}},
        {"DSN=z;junk;B=2", DefaultDsn::kAdd, {{"DSN", "z"}, {"JUNK;B", "2"}}},
        {"DRIVER={unclosed;A=1", DefaultDsn::kAdd, {{"DRIVER", "unclosed;A=1"}}},
    };
    for (const Case& c : cases) {
        // The text is added to the message to tell which case failed, as the loop goes on to the
        // others.
        EXPECT_EQ(pairs_of(orvoset::parse_attributes(c.text, c.rule)), c.expected) << c.text;
    }
}

TEST(SetupAttrList, LooksKeywordsUpWithoutRegardToCase) {
    orvoset::AttrList list =
        orvoset::parse_attributes("Description=d;EMPTY=", DefaultDsn::kPairsOnly);
    // ASSERT ends the test on null, because the next line dereferences the same result.
    ASSERT_NE(orvoset::find_attribute(list, "description"), nullptr);
    EXPECT_EQ(*orvoset::find_attribute(list, "DESCRIPTION"), "d");
    // A keyword without a value is found and empty, while an absent one gives null.
    EXPECT_EQ(*orvoset::find_attribute(list, "Empty"), "");
    EXPECT_EQ(orvoset::find_attribute(list, "DSN"), nullptr);
    // Must change the existing pair in spite of the other case, without adding a second or moving
    // the first.
    orvoset::set_attribute(list, "description", "e");
    EXPECT_EQ(pairs_of(list), (Pairs{{"DESCRIPTION", "e"}, {"EMPTY", ""}}));
}

}  // namespace
