#include "app/server.h"

#include <gtest/gtest.h>

#include "model_fakes.h"

namespace torvik::app {
namespace {

TEST(CVServer, MakeUniqueGroupNameNumbersTakenNames) {
    const std::wstring long31 = std::wstring(31, L'x');
    struct Case {
        std::vector<std::wstring> taken;
        std::wstring name;
        std::wstring expected;
    };
    const Case cases[] = {
        {{L"Group0"}, L"Free", L"Free"},
        {{L"Group0"}, L"Group0", L"Group1"},
        {{L"Group0", L"Group1"}, L"Group0", L"Group2"},
        {{L"Group9"}, L"Group9", L"Group10"},
        {{L"group9"}, L"GROUP9", L"GROUP10"},  // taken without regard to case
        {{L"Plain"}, L"Plain", L"Plain1"},
        {{L"5"}, L"5", L"6"},  // all digits: the base may be empty
        // 32 characters ending in a digit: the base is shortened to keep 32.
        {{long31 + L"9"}, long31 + L"9", std::wstring(30, L'x') + L"10"},
        // Longer than 32: worked on a copy cut to 32.
        {{long31 + L"yz"}, long31 + L"yz", long31 + L"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "name " << ::testing::PrintToString(c.name));
        CVServer server;
        for (const std::wstring& taken : c.taken) {
            testing::AddGroup(server, taken);
        }
        std::wstring name = c.name;
        EXPECT_TRUE(server.MakeUniqueGroupName(name));
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), kMaxUniqueGroupNameLength);
    }
}

TEST(CVServer, MakeUniqueGroupNameFailsWhenNoBaseWouldRemain) {
    CVServer server;
    const std::wstring nines(32, L'9');  // all digits: the counter would need 33
    testing::AddGroup(server, nines);
    std::wstring name = nines;
    EXPECT_FALSE(server.MakeUniqueGroupName(name));
    EXPECT_EQ(name, nines);
}

}  // namespace
}  // namespace torvik::app
