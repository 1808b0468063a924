#include "remote/remote_settings.h"

namespace torvik::remote {
namespace {

constexpr std::wstring_view kSection = L"Remote";

Milliseconds ReadMs(const system::IProfile& profile, std::wstring_view key, Milliseconds value) {
    const int ms = profile.GetInt(kSection, key, static_cast<int>(value.count()));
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
    return settings;
}

}  // namespace torvik::remote
