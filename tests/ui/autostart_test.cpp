// File: tests/ui/autostart_test.cpp
//
// The XDG autostart entry: the toggle, and an Exec line that starts exactly the program
// whatever characters its path holds.
#include "ui/core/autostart.h"

#include <gtest/gtest.h>

#include "event_log_fakes.h"

namespace torvik::ui {
namespace {

// The test itself never creates config/autostart under the temporary folder, so the first Disable
// meets a missing entry and Enable has to succeed from that same start.
TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    const testing::TempFolder home;
    const XdgAutostart autostart(home.path() / "config" / "autostart");
    EXPECT_FALSE(autostart.IsEnabled());
    EXPECT_TRUE(autostart.Disable()) << "nothing to delete is no failure";

    ASSERT_TRUE(autostart.Enable("/opt/torvik/torvik"));
    EXPECT_TRUE(autostart.IsEnabled());
    const std::string entry = testing::ReadBytes(autostart.EntryPath());
    // A search limited to position 0 matches only at the very start, so the group header must be
    // the first thing in the file.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/torvik/torvik\"\n"), std::string::npos);

    ASSERT_TRUE(autostart.Disable());
    EXPECT_FALSE(autostart.IsEnabled());
}

TEST(XdgAutostart, QuotesEveryReservedCharacterOfThePath) {
    // The exec column is what the file must hold, behind C++ escapes of its own. For /x/a"b the
    // file gets two backslashes before the quote: one escapes the quote inside the quoted
    // argument, and the other escapes that backslash in the entry's string value. The closing
    // newline in the column pins the end of the line.
    struct Row {
        const char* path;
        const char* exec;
        const char* why;
    };
    const Row rows[] = {
        {"/opt/my hub/torvik", "Exec=\"/opt/my hub/torvik\"\n", "a blank stays in the argument"},
        {"/x/a\"b", "Exec=\"/x/a\\\\\"b\"\n", "a quote cannot end the argument"},
        {"/x/$HOME`id`", "Exec=\"/x/\\\\$HOME\\\\`id\\\\`\"\n", "no expansion or substitution"},
        {"/x/100%f", "Exec=\"/x/100%%f\"\n", "no field code"},
        {"/x/a\\b", "Exec=\"/x/a\\\\\\\\b\"\n", "a backslash is four in the file"},
        {"/x/a\nExec=evil", "Exec=\"/x/a Exec=evil\"\n", "a line break adds no key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_NE(AutostartEntryText(row.path).find(row.exec), std::string::npos)
            << AutostartEntryText(row.path);
    }
}

TEST(XdgAutostart, DefaultFolderFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied at once because the setenv calls below may invalidate the pointer that
    // getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(XdgAutostart::DefaultFolder(), std::filesystem::path("/tmp/cfg/autostart"));
    // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(XdgAutostart::DefaultFolder(), std::filesystem::path("/home/op/.config/autostart"));
    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace torvik::ui
