// File: web/wsdl.h
//
// The service description in the web root names the address under which the service is
// reached; the web thread rewrites that address at every start, because the host's address
// and the port listened on may have changed since the file was shipped, and serves the
// rewritten text from memory: the program folder is never written to (an installed one is
// read-only, and two hubs started from one folder would race on the file).
//
//   std::optional<std::string> served = RewrittenWsdl(programFolder / "www" / kWsdlFileName,
//                                                      ServiceAddress({192, 168, 1, 20}, 8080));
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::web {

// The description's file in the web root, and the URL path it is served under.
inline constexpr std::string_view kWsdlFileName = "OpcXML-Da.wsdl";
inline constexpr std::string_view kWsdlPath = "/OpcXML-Da.wsdl";

// "http://a.b.c.d/soap" for port 80, else "http://a.b.c.d:port/soap".
std::wstring ServiceAddress(const std::array<std::uint8_t, 4>& address, int port);

// The bytes of `wsdlFile` with the "location" attribute of every child element of each
// "wsdl:port" of each "wsdl:service" under the top-level "wsdl:definitions" set to
// `serviceAddress`, in the encoding the file was read in. Nullopt when the file cannot be
// read or is not well-formed; the file itself is never changed.
std::optional<std::string> RewrittenWsdl(const std::filesystem::path& wsdlFile,
                                         const std::wstring& serviceAddress);

}  // namespace torvik::web
