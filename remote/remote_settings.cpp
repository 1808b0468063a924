/*
 * Builds the settings from the profile, starting from the defaults in RemoteSettings, so a missing
 * or unusable number leaves its default standing.
 */
#include "remote/remote_settings.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace torvik::remote {
namespace {

constexpr std::wstring_view kSection = L"Remote";

Milliseconds ReadMs(const system::IProfile& profile, std::wstring_view key, Milliseconds value) {
    const int ms = profile.GetInt(kSection, key, static_cast<int>(value.count()));
    // Zero and negative values count as unset, so no time-out can be switched off this way.
    return ms > 0 ? Milliseconds(ms) : value;
}

}  // namespace

RemoteSettings ReadRemoteSettings(const system::IProfile& profile) {
    RemoteSettings settings;
    settings.callTimeout = ReadMs(profile, L"CallTimeoutMs", settings.callTimeout);
    settings.heartbeatPeriod = ReadMs(profile, L"HeartbeatPeriodMs", settings.heartbeatPeriod);
    settings.heartbeatTimeout = ReadMs(profile, L"HeartbeatTimeoutMs", settings.heartbeatTimeout);
    settings.callbackTimeout = ReadMs(profile, L"CallbackTimeoutMs", settings.callbackTimeout);
    const int port = profile.GetInt(kSection, L"EndpointPort", settings.endpointPort);
    if (port > 0 && port < 65536)
        settings.endpointPort = port;
    settings.tlsFolder = text::WideToUtf8(profile.GetString(kSection, L"TlsFolder", L""));
    std::string peers = text::WideToUtf8(profile.GetString(kSection, L"AllowedPeers", L""));
    for (std::size_t start = 0; start < peers.size();) {
        // Without a further comma, npos is cut to the length, and start then passes the end, which
        // stops the loop.
        const std::size_t comma = std::min(peers.find(',', start), peers.size());
        std::string name = peers.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(' '));
        // For a name of blanks the first erase empties it; here npos + 1 wraps to 0 and erase(0)
        // does nothing.
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            settings.allowedPeers.push_back(name);
        start = comma + 1;
    }
    return settings;
}

}  // namespace torvik::remote
