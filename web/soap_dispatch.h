// File: web/soap_dispatch.h
//
// The text rules by which a request reaches an XML-DA operation, kept free of sockets:
//
// - the operation name from the SOAPAction header: the XML-DA action URI of an operation,
//   quoted or not ("\"http://opcfoundation.org/webservices/XMLDA/1.0/Read\"") names "Read";
// - the operation name from the URL path: the segment after the handler's prefix
//   ("/soap/Read/x" and "/goform/Read" both name "Read");
// - the normalisation of the request body that the operations rely on: UTF-8 to wide text,
//   and element and attribute names renamed by their namespace, so that the envelope's names
//   read "soap:Envelope" and XML-DA's carry no prefix whatever prefixes the client chose
//   (an unbound "SOAP-ENV" counts as the envelope's, an unbound "ns1" as XML-DA's); texts and
//   attribute values are never touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik::web {

// Only this many characters of the action or the path are looked at.
inline constexpr std::size_t kMaxOperationSourceLength = 254;

// The name after the last "/" (from the second character on) of the action cut at its last
// double quote; nullopt when there is no such "/".
std::optional<std::string> OperationNameFromSoapAction(std::string_view soapAction);

// Whether an action leaves the operation to the request URI: nothing but white space and
// double quotes (`SOAPAction: ""`).
bool IsEmptySoapAction(std::string_view soapAction);

// The segment after the first "/" (from the second character on) up to the next "/";
// nullopt when there is no such "/".
std::optional<std::string> OperationNameFromPath(std::string_view path);

// The request text an operation receives. Text that is not UTF-8 counts as empty.
std::wstring NormalizeRequestText(std::string_view utf8Body);

}  // namespace torvik::web
