/*
 * Turns a server program's arguments into ServerProgramOptions and then runs the process from
 * those options until an ending signal comes. Parsing takes two passes: TakeTlsOptions first picks
 * out the TLS settings, then ParseServerProgramArgs handles what is left and rejects anything it
 * does not know. A program with options of its own must therefore remove them before parsing.
 * RunServerProgram blocks the signals first, then creates the runtime, listens, registers with the
 * endpoint if one was given, and waits.
 */
#include "main/tools/server_program.h"

#include <pthread.h>

#include <charconv>
#include <csignal>
#include <mutex>

#include "platform/com/class_registry.h"
#include "platform/text/utf.h"
#include "remote/remote_runtime.h"

namespace torvik::tools {
namespace {

// Blocks the ending signals in every thread started afterwards, so that only sigwait sees them.
sigset_t BlockEndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The whole text must be a number from 1 to the largest int: "250" gives 250, while "250ms" stops
// early at the "m", and "0", "-5" and an overflowing number give nothing.
std::optional<int> PositiveNumber(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::string UsageOf(const char* head) {
    std::string usage = head;
    // `head` must contain "%s": without it find returns npos and replace throws std::out_of_range.
    usage.replace(
        usage.find("%s"), 2,
        "  --tls FOLDER        mutual TLS beyond loopback: FOLDER holds ca.pem, cert.pem, "
        "key.pem\n"
        "  --allow NAME        a peer certificate name that may connect (repeatable)\n"
        "  --callback-timeout MS  drop a client that has not taken a callback in MS ms\n"
        "  --help              show this text\n"
        "Prints one line 'listening ADDRESS port N' per listener; runs until SIGTERM or "
        "SIGINT.\n");
    return usage;
}

std::vector<std::string> TakeTlsOptions(const std::vector<std::string>& args,
                                        remote::RemoteSettings* settings) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option standing last, without its value, falls through to `rest`, so the second pass
        // reports it as incomplete.
        if (args[i] == "--tls" && i + 1 < args.size())
            settings->tlsFolder = args[++i];
        else if (args[i] == "--allow" && i + 1 < args.size())
            settings->allowedPeers.push_back(args[++i]);
        else
            rest.push_back(args[i]);
    }
    return rest;
}

std::optional<int> ParseServerProgramArgs(const std::vector<std::string>& allArgs,
                                          const std::string& usage, std::ostream& out,
                                          std::ostream& errors, ServerProgramOptions* options) {
    const std::vector<std::string> args = TakeTlsOptions(allArgs, &options->settings);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out << usage;
            // This is an engaged optional holding 0, so callers have to test whether there is a
            // value, not whether the value is non-zero.
            return kExitOk;
        }
        const bool hasValue = i + 1 < args.size();
        if (arg == "--listen" && hasValue) {
            options->listen.push_back(args[++i]);
        } else if (arg == "--endpoint" && hasValue) {
            // A repeated --endpoint replaces the earlier one, whereas --listen adds up.
            options->endpoint = args[++i];
        } else if (arg == "--callback-timeout" && hasValue && PositiveNumber(args[i + 1])) {
            // The value was checked in the condition, so the dereference holds; a bad number such
            // as "0" goes to the usage error instead.
            options->settings.callbackTimeout = remote::Milliseconds(*PositiveNumber(args[++i]));
        } else {
            errors << "unknown or incomplete argument '" << arg << "' (see --help)" << std::endl;
            return kExitUsage;
        }
    }
    return std::nullopt;
}

int RunServerProgram(const ServerProgramOptions& options, const std::vector<com::CLSID>& classes,
                     std::ostream& out, std::ostream& errors) {
    const sigset_t signals = BlockEndingSignals();
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared before the runtime so that it is destroyed after it, as the log callback uses it.
    std::mutex logMutex;
    remote::RemoteRuntime runtime(options.settings, [&](const std::wstring& line) {
        std::lock_guard lock(logMutex);
        errors << text::WideToUtf8(line) << std::endl;
    });
    com::ClassRegistry::Instance().SetRemoteActivator(runtime.Activator());
    for (const std::string& address : options.listen) {
        int port = 0;
        const com::HRESULT hr = runtime.Listen(address, &port);
        if (com::FAILED(hr)) {
            errors << "cannot listen on " << address << " (" << com::HresultName(hr) << ")"
                   << std::endl;
            return kExitFailed;
        }
        out << "listening " << address << " port " << port << std::endl;
    }
    if (options.endpoint) {
        const com::HRESULT hr = runtime.RegisterWithEndpoint(*options.endpoint, classes);
        out << "endpoint " << *options.endpoint << " " << com::HresultName(hr) << std::endl;
    }
    int signal = 0;
    // A signal that arrived during start-up is still pending because it is blocked, so this
    // returns at once.
    sigwait(&signals, &signal);
    // The registry is reached through a global instance, while the runtime is a local that ends
    // with this function.
    com::ClassRegistry::Instance().SetRemoteActivator(nullptr);
    return kExitOk;
}

}  // namespace torvik::tools
