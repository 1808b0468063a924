/*
 * Splits the machine name a client gives into host and port, and tells whether a host is loopback.
 * ParseMachineName drops leading backslashes, converts to UTF-8 and picks the port by form: after
 * brackets, after a lone colon, or the default. In each form the host must be non-empty and made
 * of accepted characters.
 */
#include "remote/machine_name.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "platform/text/utf.h"

namespace torvik::remote {
namespace {

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || c == '%';
}

std::optional<int> ParsePort(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars takes no leading space or plus sign, and comparing `end` refuses trailing text:
    // "7135x" stops at the x. A minus sign does parse and falls to the range check.
    if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace

std::optional<MachineAddress> ParseMachineName(std::wstring_view name, int defaultPort) {
    while (!name.empty() && name.front() == L'\\')
        name.remove_prefix(1);
    std::string text = text::WideToUtf8(name);
    MachineAddress address{{}, defaultPort};
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        address.host = text.substr(1, close - 1);
        const std::string_view rest = std::string_view(text).substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            const auto port = ParsePort(rest.substr(1));
            if (!port)
                return std::nullopt;
            address.port = *port;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // One colon means host:port; "::1" has two, so it goes to the branch below as a bare IPv6
        // address with the default port.
        const auto colon = text.find(':');
        const auto port = ParsePort(std::string_view(text).substr(colon + 1));
        if (!port)
            return std::nullopt;
        address.host = text.substr(0, colon);
        address.port = *port;
    } else {
        address.host = text;
    }
    if (address.host.empty() ||
        !std::all_of(address.host.begin(), address.host.end(), IsHostCharacter))
        return std::nullopt;
    return address;
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address{};
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string text(host);
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace torvik::remote
