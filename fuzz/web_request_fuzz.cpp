// Fuzzes the XML-DA request path: the body's normalisation, the request walk and every
// operation on a small fixed project. The first byte picks the operation, the rest is the
// request body as it comes off the wire.
//
// Invariants: every reply is a well-formed document whose top element is the SOAP envelope,
// whatever the request was; and the normalisation, which renames element and attribute
// prefixes only, keeps a well-formed request well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "platform/com/safearray.h"
#include "platform/text/utf.h"
#include "web/soap/xmlda_service.h"
#include "web/soap_dispatch.h"
#include "xml/xml_document.h"

namespace {

using namespace torvik;

// Subscriptions outlive one input; this many at most, so that memory stays flat.
constexpr std::size_t kMaxLiveSubscriptions = 64;

class DroppingWriter : public web::soap::IWebItemWriter {
public:
    com::HRESULT WriteItem(app::CVItem&, const com::VARIANT&) override {
        return com::RPC_E_DISCONNECTED;
    }
};

void AddItem(app::CVGroup* group, std::wstring_view id, const com::VARIANT& value,
             com::WORD quality) {
    auto* item = new app::CVItem(group);
    item->SetItemID(id);
    group->LinkItem(item);
    item->SetAdded(true);
    (void)item->UpdateValue(value, quality);
}

struct Fixture {
    Fixture() {
        auto* server = new app::CVServer();
        document.InsertServer(server, false);
        auto* group = new app::CVGroup(server);
        group->SetName(L"G");
        server->LinkGroup(group);
        com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
        AddItem(group, L"Grid",
                com::Variant::FromArray(com::SafeArrayCreate(com::VT_I2, 2, bounds)), 0xC0);
        AddItem(group, L"Label", com::Variant(L"a<b&c"), 0x40);
        AddItem(group, L"Pump1", com::Variant(true), 0xC4);
        AddItem(group, L"Tank1", com::Variant(1.5f), 0xC0);
        auto* fresh = new app::CVItem(group);
        fresh->SetItemID(L"Fresh");
        fresh->SetDataType(com::VT_R8);
        group->LinkItem(fresh);
    }

    app::CVDocument document;
    DroppingWriter writer;
    web::soap::CVXmlDaService service{{.document = &document, .writer = &writer}};
};

std::wstring Call(web::soap::CVXmlDaService& service, std::uint8_t which, std::wstring_view text) {
    switch (which % 8) {
        case 0:
            return service.GetStatus(text);
        case 1:
            return service.Read(text);
        case 2:
            return service.Write(text);
        case 3:
            return service.Subscribe(text);
        case 4:
            return service.SubscriptionPolledRefresh(text);
        case 5:
            return service.SubscriptionCancel(text);
        case 6:
            return service.Browse(text);
        default:
            return service.GetProperties(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture();  // kept for the process: polls see old subscriptions
    if (size == 0) {
        return 0;
    }
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::wstring request = web::NormalizeRequestText(body);
    if (xml::CXmlDocument original;
        original.SetDocumentText(text::Utf8ToWide(body)) && text::IsValidUtf8(body)) {
        if (xml::CXmlDocument renamed; !renamed.SetDocumentText(request)) {
            std::abort();
        }
    }
    const std::wstring reply = Call(fixture->service, data[0], request);
    fixture->service.WaitForWrites();
    if (fixture->service.Subscriptions().Size() > kMaxLiveSubscriptions) {
        fixture->service.Subscriptions().Clear();
    }
    xml::CXmlDocument document;
    if (!document.SetDocumentText(reply) || !document.FindElement(L"soap:Envelope")) {
        std::abort();
    }
    return 0;
}
