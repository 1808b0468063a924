/*
 * Checks the rewriting of name prefixes in XML text, where a callback sees a name with its
 * namespace and picks the prefix. The callback's answer has three forms: no value keeps the name
 * as written, an empty text drops the prefix, and any other text replaces it. One test compares
 * rewritten texts under a fixed callback; the other records what the callback is offered and in
 * which order.
 */
#include "xml/xml_prefixes.h"

#include <gtest/gtest.h>

namespace torvik::xml {
namespace {

constexpr std::wstring_view kOuter = L"urn:outer";
constexpr std::wstring_view kInner = L"urn:inner";

// Names in urn:outer get "o", names in urn:inner none, an unbound "old" prefix becomes "new";
// every other name stays as written.
std::optional<std::wstring_view> Choose(const NameInScope& name) {
    if (name.namespaceUri == kOuter) {
        return L"o";
    }
    if (name.namespaceUri == kInner) {
        return L"";
    }
    // An empty namespace means that the prefix is not bound. An "old" prefix bound to urn:x has a
    // namespace, so it falls through and stays as written.
    if (name.namespaceUri.empty() && name.prefix == L"old") {
        return L"new";
    }
    return std::nullopt;
}

TEST(XmlPrefixes, RenamesNamesByTheirNamespaceAndNothingElse) {
    struct Row {
        const wchar_t* why;
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Names change but declarations do not: xmlns:a stays in the first row although nothing uses
    // it any more, and no declaration is added for "o". An end tag follows its start tag; the
    // stray one in the row with the unended element has none, so its own prefix decides, and "old"
    // becomes "new".
    const Row rows[] = {
        {L"prefix bound on the element itself, start and end tag",
         L"<a:E xmlns:a=\"urn:outer\"><a:F/></a:E>", L"<o:E xmlns:a=\"urn:outer\"><o:F/></o:E>"},
        {L"default namespace, inherited by children; unprefixed attributes untouched",
         L"<E xmlns=\"urn:outer\" x=\"1\"><F y='2'>t</F></E>",
         L"<o:E xmlns=\"urn:outer\" x=\"1\"><o:F y='2'>t</o:F></o:E>"},
        {L"inner namespace drops the prefix; a prefixed attribute is renamed too",
         L"<p:R xmlns:p=\"urn:inner\" p:Name=\"v\"/>", L"<R xmlns:p=\"urn:inner\" Name=\"v\"/>"},
        {L"values, text, comments, CDATA and PIs keep prefix-like text",
         L"<old:E a=\"old:x ns1:y\"><!-- old:c --><![CDATA[<old:d>]]><?pi old:e?>old:f</old:E>",
         L"<new:E a=\"old:x ns1:y\"><!-- old:c --><![CDATA[<old:d>]]><?pi old:e?>old:f</new:E>"},
        {L"a declaration ends with its element; the same prefix is then unbound again",
         L"<r><old:E xmlns:old=\"urn:x\"/><old:E/></r>",
         L"<r><old:E xmlns:old=\"urn:x\"/><new:E/></r>"},
        {L"an inner declaration hides the outer one, and xmlns=\"\" undeclares the default",
         L"<E xmlns=\"urn:outer\"><a:F xmlns:a=\"urn:inner\"/><G xmlns=\"\"/></E>",
         L"<o:E xmlns=\"urn:outer\"><F xmlns:a=\"urn:inner\"/><G xmlns=\"\"/></o:E>"},
        {L"a namespace written with a character reference", L"<a:E xmlns:a=\"urn&#58;outer\"/>",
         L"<o:E xmlns:a=\"urn&#58;outer\"/>"},
        {L"an unended element and a stray end tag are renamed where they stand",
         L"<E xmlns=\"urn:outer\"><F></E></old:G>",
         L"<o:E xmlns=\"urn:outer\"><o:F></o:E></new:G>"},
        {L"text that is not markup is copied", L"a < b && old:c", L"a < b && old:c"},
        {L"a name without a local part keeps its prefix", L"<old:/>", L"<old:/>"},
        {L"so does one whose local part cannot start a name", L"<p:1 xmlns:p=\"urn:inner\"/>",
         L"<p:1 xmlns:p=\"urn:inner\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(row.why)));
        EXPECT_EQ(RewriteNamePrefixes(row.text, Choose), row.expected);
    }
}

TEST(XmlPrefixes, OffersTheNamespaceOfEachName) {
    std::vector<std::wstring> offered;
    (void)RewriteNamePrefixes(
        L"<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\" s:a=\"1\" b=\"2\"><F xml:lang=\"en\"/></s:E>",
        [&](const NameInScope& name) -> std::optional<std::wstring_view> {
            // The parts are copied into a string, so the list does not depend on the callback's
            // views after it returns.
            offered.push_back(std::wstring(name.prefix) + L"|" + std::wstring(name.localName) +
                              L"|" + std::wstring(name.namespaceUri) +
                              (name.isAttribute ? L"|attribute" : L"|element"));
            return std::nullopt;
        });
    // The prefix s is declared after the element name in the same tag, so the declarations of a
    // tag have to be known before its name is offered. The unprefixed attribute b and the
    // declarations themselves are not offered, and xml:lang has its namespace without being
    // declared.
    const std::vector<std::wstring> expected = {
        L"s|E|urn:s|element",
        L"s|a|urn:s|attribute",
        L"|F|urn:d|element",
        L"xml|lang|http://www.w3.org/XML/1998/namespace|attribute",
    };  // end tags take their start tag's new name without asking
    EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace torvik::xml
