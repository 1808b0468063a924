#include "web/soap_dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace torvik::web {
namespace {

struct NameCase {
    std::string input;
    std::optional<std::string> expected;
};

TEST(SoapDispatch, OperationNameFromSoapAction) {
    const NameCase cases[] = {
        {"\"http://opcfoundation.org/webservices/XMLDA/1.0/Read\"", "Read"},
        {"http://opcfoundation.org/webservices/XMLDA/1.0/GetStatus", "GetStatus"},
        {"\"urn:x/Foo\"", "Foo"},
        // Only the first 254 characters count: the name is cut with them.
        {"http://h/" + std::string(240, 'a') + "/SubscriptionPolledRefresh", "Subs"},
        // ... and a quoted action cut that way keeps only its opening quote, so no name.
        {"\"http://h/" + std::string(240, 'a') + "/SubscriptionPolledRefresh\"", std::nullopt},
        // Text after the last quote is dropped before the name is looked for.
        {"\"http://h/Read\"/Write", "Read"},
        // A slash in the first character does not count.
        {"/Read", std::nullopt},
        // No slash at all, or an empty action.
        {"Read", std::nullopt},
        {"\"\"", std::nullopt},
        {"", std::nullopt},
        // A trailing slash names the empty operation, which the form table then lacks.
        {"http://h/", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(OperationNameFromSoapAction(c.input), c.expected);
    }
}

TEST(SoapDispatch, OperationNameFromPath) {
    const NameCase cases[] = {
        {"/soap/Read", "Read"},
        {"/soap/Read/x", "Read"},
        {"/goform/Browse", "Browse"},
        {"/soap/", ""},
        // No segment after the prefix.
        {"/soap", std::nullopt},
        {"/goform", std::nullopt},
        {"", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(OperationNameFromPath(c.input), c.expected);
    }
}

TEST(SoapDispatch, NormalizeRequestTextRewritesPrefixesEverywhere) {
    EXPECT_EQ(NormalizeRequestText("<SOAP-ENV:Envelope><SOAP-ENV:Body><ns1:Read "
                                   "ItemName=\"ns1:Tag\">ns1:v</ns1:Read></SOAP-ENV:Body>"
                                   "</SOAP-ENV:Envelope>"),
              L"<soap:Envelope><soap:Body><Read ItemName=\"Tag\">v</Read></soap:Body>"
              L"</soap:Envelope>");
    // UTF-8 text becomes wide characters.
    EXPECT_EQ(NormalizeRequestText("<a>\xC3\xA4\xE2\x82\xAC</a>"), L"<a>\u00E4\u20AC</a>");
}

TEST(SoapDispatch, NormalizeRequestTextTreatsInvalidUtf8AsEmpty) {
    EXPECT_EQ(NormalizeRequestText("<a>\xC3</a>"), L"");
    EXPECT_EQ(NormalizeRequestText("<a>\xED\xA0\x80</a>"), L"");  // an encoded surrogate
}

}  // namespace
}  // namespace torvik::web
