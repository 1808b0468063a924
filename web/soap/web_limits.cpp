/*
 * Builds the web service's limits by starting from a default-constructed WebLimits and letting
 * positive integers from the profile overwrite single fields. The http, subscription and request
 * parts are independent of one another, so the order of the reads does not matter, and a fresh
 * result is returned on each call.
 */
#include "web/soap/web_limits.h"

#include <chrono>
#include <string_view>

namespace torvik::web::soap {
namespace {

constexpr std::wstring_view kSection = L"OPC";

// Zero doubles as the default asked of the profile and as "not set", so `value` must already hold
// its default on entry: with maxSubscriptions at 1000, a configured -5 leaves 1000.
template <typename T>
void Read(const system::IProfile& profile, std::wstring_view key, T& value) {
    const int configured = profile.GetInt(kSection, key, 0);
    if (configured > 0) {
        value = static_cast<T>(configured);
    }
}

}  // namespace

WebLimits ReadWebLimits(const system::IProfile& profile) {
    WebLimits limits;
    Read(profile, L"MaxConnections", limits.http.maxConnections);
    Read(profile, L"MaxConnectionsPerPeer", limits.http.maxConnectionsPerPeer);
    Read(profile, L"SocketThreads", limits.http.socketLoops);
    // Read into a plain int first; a zero left here means the key gave nothing, and the options'
    // own readTimeout stays.
    int timeout = 0;
    Read(profile, L"RequestTimeout", timeout);
    if (timeout > 0) {
        limits.http.readTimeout = std::chrono::milliseconds(timeout);
    }
    Read(profile, L"MaxSubscriptions", limits.subscriptions.maxSubscriptions);
    Read(profile, L"MaxSubscriptionItems", limits.subscriptions.maxItemsPerSubscription);
    Read(profile, L"MaxSubscribedItems", limits.subscriptions.maxItemsInAll);
    Read(profile, L"MaxSubscriptionLifetime", limits.subscriptions.maxLifetimeMilliseconds);
    Read(profile, L"MaxRequestItems", limits.requests.maxItemsPerRequest);
    Read(profile, L"MaxRequestProperties", limits.requests.maxPropertiesPerRequest);
    Read(profile, L"MaxReplySize", limits.requests.maxReplyCharacters);
    return limits;
}

}  // namespace torvik::web::soap
