// File: web/wsdl.h
//
// The service description in the web root names the address under which the service is
// reached; the web thread rewrites it at every start, because the host's address and the
// configured port may have changed since the file was shipped or last written.
//
//   RewriteWsdlFile(programFolder / "www" / "OpcXML-Da.wsdl",
//                   ServiceAddress({192, 168, 1, 20}, 8080));  // http://192.168.1.20:8080/soap
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace torvik::web {

// "http://a.b.c.d/soap" for port 80, else "http://a.b.c.d:port/soap".
std::wstring ServiceAddress(const std::array<std::uint8_t, 4>& address, int port);

// Sets the "location" attribute of every child element of each "wsdl:port" of each
// "wsdl:service" under the top-level "wsdl:definitions" to `serviceAddress`, and saves the
// file in the form it was read in. Returns false, leaving the file alone, when it cannot be
// read or is not well-formed, or when saving fails (the old file then stays intact).
bool RewriteWsdlFile(const std::filesystem::path& wsdlFile, const std::wstring& serviceAddress);

}  // namespace torvik::web
