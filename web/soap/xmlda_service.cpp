#include "web/soap/xmlda_service.h"

#include "platform/system/string_table.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {

namespace {

const system::IClock& ChooseClock(const system::IClock* given,
                                  std::unique_ptr<system::IClock>& own) {
    if (given != nullptr) {
        return *given;
    }
    own = std::make_unique<system::SystemClock>();
    return *own;
}

}  // namespace

CVXmlDaService::CVXmlDaService(XmlDaServices services)
    : m_document(services.document),
      m_clock(&ChooseClock(services.clock, m_ownClock)),
      m_productVersion(std::move(services.productVersion)),
      m_debugOutput(std::move(services.debugOutput)),
      m_subscriptions(*m_clock, services.subscriptionLimits),
      m_writes(*services.document, services.writer) {
    const bool noStartTime =
        services.startTime.dwLowDateTime == 0 && services.startTime.dwHighDateTime == 0;
    m_startTime =
        MessageTimeText(noStartTime ? m_clock->SystemTimeAsFileTime() : services.startTime);
    if (m_productVersion.empty()) {
        m_productVersion = system::LoadString(kProgramTitleStringId);
    }
}

CVXmlDaService::~CVXmlDaService() {
    m_writes.WaitIdle();
    m_subscriptions.Clear();
}

CVReplyBase CVXmlDaService::MakeHeader(std::wstring clientRequestHandle) const {
    return CVReplyBase(m_clock->SystemTimeAsFileTime(), std::move(clientRequestHandle));
}

std::wstring CVXmlDaService::GetStatus(std::wstring_view requestText) const {
    CVRequestReader request(requestText, L"GetStatus");
    CVReplyWriter reply(L"GetStatus");
    reply.AddResult(MakeHeader(request.Attribute(L"ClientRequestHandle")));
    reply.AddElement(L"Status");
    reply.SetAttribute(L"ProductVersion", m_productVersion);
    reply.SetAttribute(L"StartTime", m_startTime);
    reply.AddChild(L"StatusInfo", L"Running");
    reply.AddChild(L"VendorInfo", kVendorInfo);
    reply.AddChild(L"SupportedLocaleIDs", L"en-us");
    reply.AddChild(L"SupportedInterfaceVersions", L"XML_DA_Version_1_0");
    return reply.Finish();
}

void InstallXmlDaOperations(WebThreadServices& services, CVXmlDaService& service) {
    auto& forms = services.operations.operations;
    forms["GetStatus"] = [&service](std::wstring_view r) { return service.GetStatus(r); };
    forms["Read"] = [&service](std::wstring_view r) { return service.Read(r); };
    forms["Write"] = [&service](std::wstring_view r) { return service.Write(r); };
    forms["Subscribe"] = [&service](std::wstring_view r) { return service.Subscribe(r); };
    forms["SubscriptionPolledRefresh"] = [&service](std::wstring_view r) {
        return service.SubscriptionPolledRefresh(r);
    };
    forms["SubscriptionCancel"] = [&service](std::wstring_view r) {
        return service.SubscriptionCancel(r);
    };
    forms["GetProperties"] = [&service](std::wstring_view r) { return service.GetProperties(r); };
    forms["Browse"] = [&service](std::wstring_view r) { return service.Browse(r); };
    services.operations.configurationText = [&service] {
        return service.Document().GetConfigurationText();
    };
    services.operations.tick = [&service] { service.Subscriptions().Purge(); };
}

}  // namespace torvik::web::soap
