#include "toolkit/tag_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/fake_clock.h"

namespace torvik::toolkit {
namespace {

// Tags that share a name: a client's look-up reaches the oldest that is left, whichever of
// them go and in whatever order, and browsing lists each name once, in name order.
TEST(TagTable, NamesakesAnswerByAgeWhicheverGoFirst) {
    system::FakeClock clock;
    TagTable tags(clock);
    const com::Variant empty;
    auto findKey = [&](std::wstring_view name) -> std::int64_t {
        opcserver::ItemDescription description;
        if (com::FAILED(tags.FindItem(name, L"", &description)))
            return -1;
        return static_cast<std::int64_t>(description.key);
    };
    auto browse = [&] {
        std::vector<opcserver::BrowseElement> children;
        EXPECT_EQ(tags.ListBranch({}, &children), com::S_OK);
        std::wstring names;
        for (const auto& child : children)
            names += child.name + L" ";
        return names;
    };

    const TagHandle a1 = tags.Create(L"A", empty, 0, false, nullptr);
    const TagHandle b = tags.Create(L"b\u20ac", empty, 0, false, nullptr);
    const TagHandle a2 = tags.Create(L"A", empty, 0, false, nullptr);
    const TagHandle a3 = tags.Create(L"A", empty, 0, false, nullptr);
    const TagHandle a4 = tags.Create(L"A", empty, 0, false, nullptr);
    EXPECT_EQ(findKey(L"A"), a1);
    EXPECT_EQ(browse(), L"A b\u20ac ");

    EXPECT_TRUE(tags.Remove(a3));  // from the middle
    EXPECT_EQ(findKey(L"A"), a1);
    EXPECT_TRUE(tags.Remove(a1));  // the oldest, whose name keyed the look-up
    EXPECT_EQ(findKey(L"A"), a2);
    EXPECT_TRUE(tags.Remove(a4));  // the youngest
    EXPECT_EQ(findKey(L"A"), a2);
    const TagHandle a5 = tags.Create(L"A", empty, 0, false, nullptr);
    EXPECT_TRUE(tags.Remove(a2));
    EXPECT_EQ(findKey(L"A"), a5);
    EXPECT_TRUE(tags.Remove(a5));
    EXPECT_EQ(findKey(L"A"), -1);
    EXPECT_FALSE(tags.Remove(a5));
    EXPECT_EQ(findKey(L"b\u20ac"), b);
    EXPECT_EQ(findKey(L"B\u20ac"), -1);  // names compare exactly
    EXPECT_EQ(browse(), L"b\u20ac ");
    EXPECT_EQ(tags.Count(), 1u);
}

}  // namespace
}  // namespace torvik::toolkit
