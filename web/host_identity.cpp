/*
 * Asks the system for its host name, then resolves that name to a canonical name and the first
 * IPv4 address returned.
 */
#include "web/host_identity.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace torvik::web {

std::optional<HostIdentity> LookUpLocalHost() {
    char name[kMaxHostNameBytes] = {};
    // The last byte is held back and stays zero, so the name is terminated even when cut short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, &freeaddrinfo);
    HostIdentity identity;
    identity.officialName = found->ai_canonname != nullptr ? found->ai_canonname : name;
    const auto* inet = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // s_addr is in network order, so the bytes land as a.b.c.d.
    std::memcpy(identity.address.data(), &inet->sin_addr.s_addr, identity.address.size());
    return identity;
}

}  // namespace torvik::web
