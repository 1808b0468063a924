/*
 * Compares the service description, as rewritten for a given address, with the text it should have
 * byte for byte, and holds the shipped description to the names the service itself uses.
 * ServiceAddress builds the URL, and RewrittenWsdl returns the file's text with it put in, or
 * nothing when the file is missing or cannot be parsed. Files to be rewritten live in a scratch
 * folder, and the tests compare results in memory.
 */
#include "web/wsdl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "web/soap/schema_values.h"
#include "web/soap_dispatch.h"
#include "web/web_host.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Wsdl, ServiceAddressLeavesOutPort80) {
    EXPECT_EQ(ServiceAddress({192, 168, 1, 20}, 80), L"http://192.168.1.20/soap");
    EXPECT_EQ(ServiceAddress({10, 0, 0, 255}, 8080), L"http://10.0.0.255:8080/soap");
    EXPECT_EQ(ServiceAddress({127, 0, 0, 1}, 81), L"http://127.0.0.1:81/soap");
}

TEST(Wsdl, RewritesTheShippedDescriptionForPort80AndAnother) {
    const fs::path shipped = fs::path(TORVIK_SOURCE_DIR) / "www" / "OpcXML-Da.wsdl";
    const std::string original = ReadFile(shipped);
    // Without this address ReplaceAll would find nothing, and the expected texts below would equal
    // the original.
    ASSERT_NE(original.find("location=\"http://localhost/soap\""), std::string::npos);
    testing::ScratchFolder folder;
    const fs::path copy = folder.path() / "OpcXML-Da.wsdl";
    fs::copy_file(shipped, copy);

    EXPECT_EQ(RewrittenWsdl(copy, ServiceAddress({10, 1, 2, 3}, 80)),
              ReplaceAll(original, "http://localhost/soap", "http://10.1.2.3/soap"));
    EXPECT_EQ(RewrittenWsdl(copy, ServiceAddress({10, 1, 2, 3}, 8080)),
              ReplaceAll(original, "http://localhost/soap", "http://10.1.2.3:8080/soap"));
    // The file itself is never written.
    EXPECT_EQ(ReadFile(copy), original);
}

TEST(Wsdl, ShippedDescriptionBuildsRequestsTheServiceUnderstands) {
    const std::string wsdl = ReadFile(fs::path(TORVIK_SOURCE_DIR) / "www" / "OpcXML-Da.wsdl");
    // Clients that build requests from the description use its prefix for the XML-DA
    // namespace; "ns1:" is one the service has always understood.
    EXPECT_NE(wsdl.find("xmlns:ns1=\"http://opcfoundation.org/webservices/XMLDA/1.0/\""),
              std::string::npos);
    for (std::string_view name : kFormNames) {
        if (name == "GetConfig") {
            continue;  // the program's own, not a SOAP operation
        }
        SCOPED_TRACE(name);
        const std::string action =
            "http://opcfoundation.org/webservices/XMLDA/1.0/" + std::string(name);
        EXPECT_NE(wsdl.find("soapAction=\"" + action + "\""), std::string::npos);
        // The name is what follows the namespace, with the quotes around the header value taken
        // off: the action ending in 1.0/Read gives Read.
        EXPECT_EQ(OperationNameFromSoapAction("\"" + action + "\""), std::string(name));
    }
}

TEST(Wsdl, ShippedDescriptionDefinesEveryArrayTypeTheServiceSends) {
    const std::string wsdl = ReadFile(fs::path(TORVIK_SOURCE_DIR) / "www" / "OpcXML-Da.wsdl");
    // Seven base types in two columns give 14 look-ups. The array flag is joined to each base
    // type, and the resulting name must be declared as a complex type.
    for (const com::VARTYPE base :
         {com::VT_I1, com::VT_UI2, com::VT_I2, com::VT_UI4, com::VT_I4, com::VT_R4, com::VT_R8}) {
        for (const soap::TypeColumn column :
             {soap::TypeColumn::kItemResult, soap::TypeColumn::kProperty}) {
            const std::wstring name =
                soap::SchemaTypeName(base | com::VT_ARRAY, soap::ArrayForm::kSchemaTypes, column);
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            EXPECT_NE(wsdl.find("<xsd:complexType name=\"" + std::string(name.begin(), name.end()) +
                                "\">"),
                      std::string::npos);
        }
    }
}

// The path is matched by its prefixed names. keep-1 has no service around its port, keep-2 sits in
// a service without the prefix, and keep-3 is on a child of the service itself, so these three
// stay. Inside a matching port each child gets the address, whatever its name: old is replaced,
// while other and soap12:address gain the attribute.
TEST(Wsdl, SetsLocationOnlyOnChildrenOfServicePorts) {
    testing::ScratchFolder folder;
    folder.Write("a.wsdl",
                 "<wsdl:definitions>\r\n"
                 "<wsdl:port><soap:address location=\"keep-1\"/></wsdl:port>\r\n"
                 "<service><wsdl:port><soap:address location=\"keep-2\"/></wsdl:port></service>\r\n"
                 "<wsdl:service>\r\n"
                 "<wsdl:port><soap:address location=\"old\"/><other/></wsdl:port>\r\n"
                 "<wsdl:documentation location=\"keep-3\"/>\r\n"
                 "<wsdl:port><soap12:address/></wsdl:port>\r\n"
                 "</wsdl:service>\r\n"
                 "</wsdl:definitions>\r\n");
    EXPECT_EQ(RewrittenWsdl(folder.path() / "a.wsdl", L"http://new/soap"),
              "<wsdl:definitions>\r\n"
              "<wsdl:port><soap:address location=\"keep-1\"/></wsdl:port>\r\n"
              "<service><wsdl:port><soap:address location=\"keep-2\"/></wsdl:port></service>\r\n"
              "<wsdl:service>\r\n"
              "<wsdl:port><soap:address location=\"http://new/soap\"/><other "
              "location=\"http://new/soap\"/></wsdl:port>\r\n"
              "<wsdl:documentation location=\"keep-3\"/>\r\n"
              "<wsdl:port><soap12:address location=\"http://new/soap\"/></wsdl:port>\r\n"
              "</wsdl:service>\r\n"
              "</wsdl:definitions>\r\n");
}

TEST(Wsdl, LeavesMissingAndBrokenFilesAlone) {
    testing::ScratchFolder folder;
    EXPECT_EQ(RewrittenWsdl(folder.path() / "none.wsdl", L"http://new/soap"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder.path() / "none.wsdl"));

    // Three elements are opened and none is closed, so parsing fails; the result is nothing, not a
    // partly rewritten text.
    const std::string broken = "<wsdl:definitions><wsdl:service><wsdl:port>";
    folder.Write("broken.wsdl", broken);
    EXPECT_EQ(RewrittenWsdl(folder.path() / "broken.wsdl", L"http://new/soap"), std::nullopt);
    EXPECT_EQ(ReadFile(folder.path() / "broken.wsdl"), broken);
}

TEST(Wsdl, GivesADocumentWithoutDefinitionsUnchangedInItsEncoding) {
    testing::ScratchFolder folder;
    // The root lacks the wsdl prefix, so nothing is rewritten, and the byte order mark must
    // survive.
    const std::string other = "\xEF\xBB\xBF<definitions><service/></definitions>\r\n";
    folder.Write("other.wsdl", other);
    EXPECT_EQ(RewrittenWsdl(folder.path() / "other.wsdl", L"http://new/soap"), other);
    // The length 10 is needed because the text holds zero bytes: two bytes for the byte order mark
    // and two for each of four characters. Without it the string would end after three bytes.
    const std::string utf16 = std::string("\xFF\xFE<\0a\0/\0>\0", 10);
    folder.Write("utf16.wsdl", utf16);
    EXPECT_EQ(RewrittenWsdl(folder.path() / "utf16.wsdl", L"http://new/soap"), utf16);
}

}  // namespace
}  // namespace torvik::web
