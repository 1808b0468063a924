/*
 * Checks how torvikd's arguments become options, a usage error or a request for help or version
 * text. ParseCommandLine gets the arguments without the program name and returns options and error
 * together. The tables cover accepted and refused input separately, and an empty error marks
 * success.
 */
#include "main/service/command_line.h"

#include <gtest/gtest.h>

namespace torvik::service {
namespace {

// An empty port or project means that the argument wasn't given, which differs from port 0, a
// value passed on as it is.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<int> port;
    std::optional<std::string> project;
    bool foreground = false;
};

TEST(CommandLine, ReadsPortForegroundAndProject) {
    const Case cases[] = {
        {"nothing", {}, std::nullopt, std::nullopt},
        {"project only", {"plant.o2w"}, std::nullopt, "plant.o2w"},
        {"port apart", {"--port", "8080", "plant.o2w"}, 8080, "plant.o2w"},
        {"port joined", {"--port=81"}, 81, std::nullopt},
        {"system's choice", {"--port", "0"}, 0, std::nullopt},
        {"highest port", {"--port", "65535"}, 65535, std::nullopt},
        {"foreground", {"--foreground", "a.o2w"}, std::nullopt, "a.o2w", true},
        {"short foreground", {"-f"}, std::nullopt, std::nullopt, true},
        // After "--" a name that looks like an option is a file.
        {"file after --", {"--", "--port"}, std::nullopt, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.options.port, c.port);
        EXPECT_EQ(line.options.foreground, c.foreground);
        // The path is turned into text for the comparison, while an absent project stays absent
        // instead of becoming an empty string.
        EXPECT_EQ(
            line.options.project ? std::optional(line.options.project->string()) : std::nullopt,
            c.project);
    }
}

// Together with the accepted 65535 above, the refused 65536 and -1 pin both ends of the port
// range.
TEST(CommandLine, RefusesWhatItCannotUse) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* errorPart;
    } cases[] = {
        {"unknown option", {"--daemon"}, "unknown option '--daemon'"},
        {"port without number", {"--port"}, "--port needs a port number"},
        {"port not a number", {"--port", "eighty"}, "not a port number: 'eighty'"},
        {"port with trailing text", {"--port=80x"}, "not a port number: '80x'"},
        {"port too high", {"--port", "65536"}, "not a port number"},
        {"negative port", {"--port", "-1"}, "not a port number"},
        {"two projects", {"a.o2w", "b.o2w"}, "more than one project file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ParseCommandLine(c.args).error;
        // Only a part is compared, so the rest of the wording may change; the two checks after it
        // hold each message to one line that starts with the program's name.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(error.rfind("torvikd: ", 0), 0u);
    }
}

// Both flags are given at once, so the first must not end the parsing before the second is read.
TEST(CommandLine, HelpAndVersionAreFlags) {
    const CommandLine line = ParseCommandLine({"--help", "--version"});
    EXPECT_TRUE(line.options.help);
    EXPECT_TRUE(line.options.version);
    EXPECT_NE(UsageText().find("--port N"), std::string::npos);
    EXPECT_EQ(VersionText().rfind("torvikd ", 0), 0u);
}

}  // namespace
}  // namespace torvik::service
