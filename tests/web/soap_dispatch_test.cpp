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

TEST(SoapDispatch, NormalizeRequestTextNamesElementsByTheirNamespace) {
    struct Row {
        const char* why;
        std::string body;
        std::wstring expected;
    };
    const std::string env = "http://schemas.xmlsoap.org/soap/envelope/";
    const std::string da = "http://opcfoundation.org/webservices/XMLDA/1.0/";
    const Row rows[] = {
        {"prefixes of the client's own choosing, as a schema-driven client writes them",
         "<soap-env:Envelope xmlns:soap-env=\"" + env + "\"><soap-env:Body><ns0:Read xmlns:ns0=\"" +
             da + "\"><ns0:ItemList><ns0:Items ItemName=\"Ramp.Double\"/></ns0:ItemList>" +
             "</ns0:Read></soap-env:Body></soap-env:Envelope>",
         L"<soap:Envelope xmlns:soap-env=\"" + std::wstring(env.begin(), env.end()) +
             L"\"><soap:Body><Read xmlns:ns0=\"" + std::wstring(da.begin(), da.end()) +
             L"\"><ItemList><Items ItemName=\"Ramp.Double\"/></ItemList></Read></soap:Body>"
             L"</soap:Envelope>"},
        {"default namespaces instead of prefixes",
         "<Envelope xmlns=\"" + env + "\"><Body><Read xmlns=\"" + da + "\"/></Body></Envelope>",
         L"<soap:Envelope xmlns=\"" + std::wstring(env.begin(), env.end()) +
             L"\"><soap:Body><Read xmlns=\"" + std::wstring(da.begin(), da.end()) +
             L"\"/></soap:Body></soap:Envelope>"},
        {"the forms that always worked, undeclared SOAP-ENV and ns1 included",
         "<SOAP-ENV:Envelope><SOAP-ENV:Body><ns1:Read ns1:ItemName=\"Tag\"/></SOAP-ENV:Body>"
         "</SOAP-ENV:Envelope>",
         L"<soap:Envelope><soap:Body><Read ItemName=\"Tag\"/></soap:Body></soap:Envelope>"},
        {"a soap prefix bound elsewhere, or nowhere, stays as it was",
         "<soap:Envelope xmlns:soap=\"urn:other\"><soap:Body/></soap:Envelope>",
         L"<soap:Envelope xmlns:soap=\"urn:other\"><soap:Body/></soap:Envelope>"},
        {"element names in other namespaces keep their prefix", "<x:Read xmlns:x=\"urn:other\"/>",
         L"<x:Read xmlns:x=\"urn:other\"/>"},
        // Written values and item names are the client's data, prefix-like or not.
        {"values and attribute values are never rewritten",
         "<ns1:Items ItemName=\"ns1:x\"><ns1:Value xsi:type=\"xsd:string\">price ns1:42 "
         "SOAP-ENV</ns1:Value></ns1:Items>",
         L"<Items ItemName=\"ns1:x\"><Value xsi:type=\"xsd:string\">price ns1:42 "
         L"SOAP-ENV</Value></Items>"},
        {"UTF-8 text becomes wide characters", "<a>\xC3\xA4\xE2\x82\xAC</a>",
         L"<a>\u00E4\u20AC</a>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(NormalizeRequestText(row.body), row.expected);
    }
}

TEST(SoapDispatch, NormalizeRequestTextTreatsInvalidUtf8AsEmpty) {
    EXPECT_EQ(NormalizeRequestText("<a>\xC3</a>"), L"");
    EXPECT_EQ(NormalizeRequestText("<a>\xED\xA0\x80</a>"), L"");  // an encoded surrogate
}

}  // namespace
}  // namespace torvik::web
