/*
 * Exercises attribute lists under memory handles: one test piles up lists, texts and failed parses
 * before a single release, the other releases one handle while a list of another is still in use.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Leaks and uses after release show up under the sanitizer build.
TEST(SupportMemory, ReleaseFreesEveryListAndText) {
    NvMemory* mem = nv_mem_alloc_handle(0);
    ASSERT_NE(mem, nullptr);
    for (int i = 0; i < 20; ++i) {
        NvAttrList* list = nullptr;
        const std::string text = "INI=C:\\DATA" + std::to_string(i) + ";DATE={1;2}";
        ASSERT_EQ(parse_connection_string(&list, mem, text.c_str(), -3, 0, 0), 0);
        ASSERT_EQ(append_pair(&list, "SQICount", "1", mem), 0);
        // Changing INI to a 300-character value makes a long text join the short ones under the
        // handle.
        ASSERT_EQ(modify_connection_string(&list, "INI", std::string(300, 'x').c_str(), mem), 0);
        // A failed parse must not leak what it made before failing.
        ASSERT_NE(parse_connection_string(&list, mem, "broken", -3, 0, 0), 0);
    }
    nv_mem_release_handle(mem);
    nv_mem_release_handle(nullptr);
}

TEST(SupportMemory, HandlesAreIndependent) {
    NvMemory* first = nv_mem_alloc_handle(0);
    NvMemory* second = nv_mem_alloc_handle(0);
    NvAttrList* kept = nullptr;
    NvAttrList* dropped = nullptr;
    ASSERT_EQ(parse_connection_string(&kept, first, "A=1", -3, 0, 0), 0);
    ASSERT_EQ(parse_connection_string(&dropped, second, "B=2", -3, 0, 0), 0);
    // Texts added later live with the list's own handle, whatever handle is given.
    ASSERT_EQ(append_pair(&kept, "C", "3", second), 0);
    nv_mem_release_handle(second);
    // Reading C after the second handle is gone shows that its text was not stored there.
    EXPECT_STREQ(get_attribute_value(kept, "A"), "1");
    EXPECT_STREQ(get_attribute_value(kept, "C"), "3");
    nv_mem_release_handle(first);
}

}  // namespace
