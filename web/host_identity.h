// File: web/host_identity.h
//
// Who the host is on the network: the official name of the local host and its first IPv4
// address, as the web thread needs them for the service address and for redirects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace torvik::web {

struct HostIdentity {
    std::string officialName;
    std::array<std::uint8_t, 4> address{};  // a.b.c.d
};

// Finds the identity; nullopt when the host name or its address is unavailable.
using HostLookup = std::function<std::optional<HostIdentity>()>;

// The local host's name (at most kMaxHostNameBytes) looked up for its official name and
// first IPv4 address. Blocks while the name service answers.
std::optional<HostIdentity> LookUpLocalHost();

inline constexpr std::size_t kMaxHostNameBytes = 64;

}  // namespace torvik::web
