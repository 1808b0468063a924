#include "remote/machine_name.h"

#include <gtest/gtest.h>

namespace torvik::remote {
namespace {

TEST(MachineName, TheThreeFormsAndAnOptionalPort) {
    struct Case {
        const wchar_t* name;
        std::optional<MachineAddress> expected;
    };
    const std::vector<Case> cases = {
        {L"\\\\plant-7", MachineAddress{"plant-7", 7135}},
        {L"plant-7.example.org", MachineAddress{"plant-7.example.org", 7135}},
        {L"192.168.4.20", MachineAddress{"192.168.4.20", 7135}},
        {L"127.0.0.1:4000", MachineAddress{"127.0.0.1", 4000}},
        {L"\\\\plant-7:4000", MachineAddress{"plant-7", 4000}},
        {L"fe80::1", MachineAddress{"fe80::1", 7135}},  // IPv6 without brackets has no port
        {L"[::1]:4000", MachineAddress{"::1", 4000}},
        {L"", std::nullopt},              // no machine at all
        {L"\\\\", std::nullopt},          // only the backslashes
        {L"host:0", std::nullopt},        // no port 0 to connect to
        {L"host:70000", std::nullopt},    // beyond the port range
        {L"host:12ab", std::nullopt},     // not a number
        {L"[::1", std::nullopt},          // unclosed bracket
        {L"bad host", std::nullopt},      // a blank belongs in no host name
        {L"evil/../path", std::nullopt},  // nor a slash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const auto parsed = ParseMachineName(c.name, 7135);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->host, c.expected->host);
            EXPECT_EQ(parsed->port, c.expected->port);
        }
    }
}

TEST(MachineName, LoopbackHosts) {
    EXPECT_TRUE(IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackHost("127.3.2.1"));
    EXPECT_TRUE(IsLoopbackHost("::1"));
    EXPECT_TRUE(IsLoopbackHost("localhost"));
    EXPECT_FALSE(IsLoopbackHost("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackHost("10.0.0.1"));
    EXPECT_FALSE(IsLoopbackHost("127.example.org"));
}

}  // namespace
}  // namespace torvik::remote
