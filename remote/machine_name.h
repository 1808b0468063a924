// File: remote/machine_name.h
//
// The machine names a client may give for a server: "\\name", a host name or an IP address,
// each optionally followed by ":port" (IPv6 in brackets then: "[fe80::1]:7135") to reach an
// activation endpoint on another port than the configured one.
//
//   auto address = ParseMachineName(L"\\\\plant-7", 7135);   // {"plant-7", 7135}
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik::remote {

struct MachineAddress {
    std::string host;  // without brackets
    int port = 0;
};

// Nothing for an empty name, a bad port or characters that belong in no host name.
std::optional<MachineAddress> ParseMachineName(std::wstring_view name, int defaultPort);

// Whether `host` is a loopback address (127.0.0.0/8, ::1) or "localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace torvik::remote
