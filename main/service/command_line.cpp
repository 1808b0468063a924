/*
 * Turns the service's arguments into options or a single error line, and supplies the help and
 * version texts. ParseCommandLine walks the arguments once, left to right, and stops at the first
 * one it cannot accept; the options read until then stay in the result, so the error has to be
 * looked at first.
 */
#include "main/service/command_line.h"

#include <charconv>

namespace torvik::service {
namespace {

constexpr int kHighestPort = 65535;

// The whole text must be a decimal number from 0 to 65535. "8080" gives 8080; "80x" stops before
// the end, "" and "+80" do not parse, and "-1" and "65536" fall outside the range, so all of these
// give nullopt.
std::optional<int> ParsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 ||
        port > kHighestPort) {
        return std::nullopt;
    }
    return port;
}

std::string Error(std::string_view what) {
    return std::string(kServiceName) + ": " + std::string(what) + " (try --help)";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    ServiceOptions& options = line.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Tested before the option names, so that after "--" even "--help" is taken as a project
        // file. An empty argument and a lone "-" count as project files too.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (options.project) {
                line.error = Error("more than one project file given");
                return line;
            }
            options.project = std::filesystem::path(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--foreground" || arg == "-f") {
            options.foreground = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string_view value;
            if (arg == "--port") {
                if (i + 1 == args.size()) {
                    line.error = Error("--port needs a port number");
                    return line;
                }
                // Takes the next argument whatever it looks like and steps over it: "--port
                // --help" reports '--help' as not a port number and does not show the help.
                value = args[++i];
            } else {
                value = arg.substr(std::string_view("--port=").size());
            }
            // A repeated --port replaces the earlier value.
            options.port = ParsePort(value);
            if (!options.port) {
                line.error = Error("not a port number: '" + std::string(value) + "'");
                return line;
            }
        } else {
            line.error = Error("unknown option '" + std::string(arg) + "'");
            return line;
        }
    }
    return line;
}

std::string UsageText() {
    return "Usage: torvikd [options] [project.o2w]\n"
           "\n"
           "Runs the Torvik OPC data hub without a display: opens the project (the one named,\n"
           "else the most recent one, else the first .o2w file beside the program), connects\n"
           "its servers, publishes its items and, when the project enables it, serves them\n"
           "over XML-DA. Events go to standard error, one line each. SIGTERM or SIGINT end\n"
           "it; the project file is never written.\n"
           "\n"
           "Options:\n"
           "  --port N       listen on port N instead of the configured one (0: any free port)\n"
           "  --foreground   run in the foreground (always the case; for service managers)\n"
           "  --help         show this text\n"
           "  --version      show the version\n";
}

std::string VersionText() {
    // TORVIK_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    return std::string(kServiceName) + " " TORVIK_VERSION "\n";
}

}  // namespace torvik::service
