// The built program: what it links, what lies beside it, and how it answers the command line
// before it starts anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CommandRun {
    // Stays -1 when the pipe cannot be opened, which matches none of the exit codes expected
    // below.
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// The command goes through the shell, so callers must quote paths themselves. It returns only when
// the command has closed its output and ended.
CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    // A count of 0 ends the loop, at end of output or on a read error. The buffer is not
    // terminated, so exactly n characters are appended.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // The wait status is not the exit code itself: on Linux an exit with 2 arrives as 512, and
    // WEXITSTATUS turns it back into 2. An end by signal has no exit code and becomes -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kProgram = TORVIKD_PATH;

TEST(Torvikd, LinksNoGuiLibrary) {
    // ldd also lists what the linked libraries pull in themselves, so an indirect GUI dependency
    // is found too.
    const CommandRun ldd = RunCommand("ldd '" + kProgram + "'");
    ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
    for (const char* gui : {"libgtk", "libgdk", "libX11", "libwx_gtk", "_core-", "libwayland"}) {
        EXPECT_EQ(ldd.output.find(gui), std::string::npos) << gui << " in\n" << ldd.output;
    }
}

TEST(Torvikd, HasItsWebRootBesideIt) {
    const fs::path www = fs::path(kProgram).parent_path() / "www";
    EXPECT_TRUE(fs::exists(www / "index.html"));
    EXPECT_TRUE(fs::exists(www / "OpcXML-Da.wsdl"));
    // The two checks above follow links and would pass for a linked folder, so this one is needed.
    EXPECT_FALSE(fs::is_symlink(www)) << "the WSDL rewrite would change the sources";
}

TEST(Torvikd, AnswersHelpVersionAndBadOptionsWithoutStarting) {
    // Answered requests exit with 0 and usage errors with 2. 99999 is a number but lies above
    // 65535, the highest port.
    const struct {
        const char* args;
        int exitCode;
        const char* outputPart;
    } cases[] = {
        {"--help", 0, "Usage: torvikd"},
        {"--version", 0, "torvikd 0."},
        {"--bogus", 2, "torvikd: unknown option '--bogus'"},
        {"--port 99999", 2, "not a port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The arguments stay unquoted so that the shell splits "--port 99999" into two.
        const CommandRun run = RunCommand("'" + kProgram + "' " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.outputPart), std::string::npos) << run.output;
    }
}

TEST(Torvikd, MissingOrUnreadableProjectIsOneLineAndExitCode1) {
    const fs::path home = fs::temp_directory_path() / ("torvikd-test-" + std::to_string(getpid()));
    fs::create_directories(home);
    // Points the program at a temporary home, with the empty XDG variables falling back to their
    // defaults, so the user's own settings stay out of the test.
    const std::string environment = "HOME='" + home.string() +
                                    "' XDG_CONFIG_HOME= XDG_STATE_HOME= " + "XDG_RUNTIME_DIR='" +
                                    home.string() + "' ";
    // Has a project's extension, so the name alone does not give the folder away.
    const fs::path directory = home / "folder.o2w";
    fs::create_directories(directory);
    const struct {
        const char* name;
        fs::path project;
        const char* reason;
    } cases[] = {
        {"missing", home / "missing.o2w", "No such file or directory"},
        {"a folder", directory, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run =
            RunCommand(environment + "'" + kProgram + "' '" + c.project.string() + "'");
        EXPECT_EQ(run.exitCode, 1);
        const std::string expected =
            "torvikd: cannot open project file '" + c.project.string() + "': " + c.reason + "\n";
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
        // The first and last occurrence are the same, so the message appears exactly once.
        EXPECT_EQ(run.output.find("torvikd: cannot open"),
                  run.output.rfind("torvikd: cannot open"));
    }
    fs::remove_all(home);
}

// A port the operator named is that port or none: the profile's fall-through to the next
// ports is not for it.
TEST(Torvikd, AnExplicitPortThatIsTakenEndsWithExitCode1) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for any free one, and getsockname below reads back which it
    // gave. Binding to all addresses makes the clash independent of the address the program
    // chooses.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    const fs::path home = fs::temp_directory_path() / ("torvikd-port-" + std::to_string(getpid()));
    fs::remove_all(home);  // left by an earlier run whose process id this one has again
    fs::create_directories(home / "run");
    fs::copy_file(fs::path(TORVIK_SOURCE_DIR) / "examples" / "demo.o2w", home / "demo.o2w");
    // The socket stays open until this returns, so the port is taken for the program's whole run.
    // If the program kept running instead of ending, the test would wait here.
    const CommandRun run =
        RunCommand("HOME='" + home.string() + "' XDG_CONFIG_HOME='" + home.string() +
                   "' XDG_RUNTIME_DIR='" + (home / "run").string() + "' '" + kProgram +
                   "' --port " + std::to_string(port) + " '" + (home / "demo.o2w").string() + "'");
    ::close(taken);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(
        run.output.find("torvikd: the web service cannot listen on port " + std::to_string(port)),
        std::string::npos)
        << run.output;
    fs::remove_all(home);
}

}  // namespace
