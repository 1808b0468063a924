// File: xml/xml_prefixes.h
//
// Renaming the prefixes of element and attribute names by the namespaces they stand for, so
// that a reader which matches names as written (CXmlDocument) can accept a document whatever
// prefixes its writer chose. Only names change: text, attribute values, comments, CDATA
// sections, processing instructions and namespace declarations stay as they are, character
// for character.
//
//   // "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">" becomes
//   // "<soap:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
//   std::wstring text = RewriteNamePrefixes(request, [](const NameInScope& name) {
//       return name.namespaceUri == kSoapEnvelope ? std::optional(L"soap") : std::nullopt;
//   });
//
// Stateless; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::xml {

// A qualified name of an element or a prefixed attribute, with the namespace it is in where
// it stands.
struct NameInScope {
    std::wstring_view prefix;        // as written; empty for an unprefixed element
    std::wstring_view localName;     // the part after the prefix's ":"
    std::wstring_view namespaceUri;  // bound to the prefix (or the default namespace) there;
                                     // empty when nothing is bound
    bool isAttribute = false;
};

// The prefix to write for `name`: nullopt keeps the name as written, an empty text writes the
// local name alone.
using PrefixChooser = std::function<std::optional<std::wstring_view>(const NameInScope& name)>;

// `text` with the prefix of every element name (start and end tags alike) and of every
// prefixed attribute name replaced as `choose` says. Unprefixed attributes, which are in no
// namespace, and namespace declarations are never offered. Markup that is not well-formed is
// copied through as far as it cannot be read.
std::wstring RewriteNamePrefixes(std::wstring_view text, const PrefixChooser& choose);

}  // namespace torvik::xml
