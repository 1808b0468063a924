/*
 * Builds the service's shared state, answers GetStatus and connects the operations to the web
 * thread's tables. A request arrives through a form made by InstallXmlDaOperations, runs as a
 * method of the one service object and passes the reply size check on its way out. The clock
 * chosen at construction serves the reply headers and the subscription registry alike.
 */
#include "web/soap/xmlda_service.h"

#include "platform/system/string_table.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {

namespace {

// Returns the given clock, or makes one that `own` keeps alive. The reference stays valid only as
// long as its owner does.
const system::IClock& ChooseClock(const system::IClock* given,
                                  std::unique_ptr<system::IClock>& own) {
    if (given != nullptr) {
        return *given;
    }
    own = std::make_unique<system::SystemClock>();
    return *own;
}

}  // namespace

// Members are initialised in the order the class declares them. m_ownClock must stay before
// m_clock, or its own initialisation would come after ChooseClock had filled it, and m_clock must
// stay before m_subscriptions, which is built from it.
CVXmlDaService::CVXmlDaService(XmlDaServices services)
    : m_document(services.document),
      m_clock(&ChooseClock(services.clock, m_ownClock)),
      m_productVersion(std::move(services.productVersion)),
      m_arrayForm(services.arrayForm),
      m_debugOutput(std::move(services.debugOutput)),
      m_limits(services.requestLimits),
      m_writeTimeout(services.writeTimeout),
      m_subscriptions(*m_clock, services.subscriptionLimits),
      m_writes(*services.document, services.writer) {
    // Both halves zero means that no time was given; one non-zero half is enough to count as a
    // start time.
    const bool noStartTime =
        services.startTime.dwLowDateTime == 0 && services.startTime.dwHighDateTime == 0;
    m_startTime =
        MessageTimeText(noStartTime ? m_clock->SystemTimeAsFileTime() : services.startTime);
    if (m_productVersion.empty()) {
        m_productVersion = system::LoadString(kProgramTitleStringId);
    }
}

CVXmlDaService::~CVXmlDaService() {
    // Pending writes end first, while the members and the document are still there.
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

// The limit itself is allowed: with the default, 10000 items pass and 10001 throw.
void CVXmlDaService::CheckItemCount(std::size_t items) const {
    if (items > m_limits.maxItemsPerRequest) {
        throw SoapFault{std::wstring(kErrorOutOfMemory.id),
                        L"The request names more items than one request may."};
    }
}

namespace {

// Refuses a reply past the size one request may make: the memory is spent by then, but it
// is bounded by the item and property limits; the client learns to ask for less.
std::wstring Bounded(std::wstring reply, const RequestLimits& limits) {
    if (reply.size() > limits.maxReplyCharacters) {
        throw SoapFault{std::wstring(kErrorOutOfMemory.id),
                        L"The reply would be larger than one reply may be."};
    }
    return reply;
}

}  // namespace

void InstallXmlDaOperations(WebThreadServices& services, CVXmlDaService& service) {
    auto& forms = services.operations.operations;
    // Each form keeps its own copy of `operation` but only a reference to the service. The limits
    // are read when a request runs, and a SoapFault from the operation or from Bounded goes on to
    // the form's caller.
    const auto install = [&forms, &service](std::string name, auto operation) {
        forms[std::move(name)] = [&service, operation](std::wstring_view request) {
            return Bounded(operation(service, request), service.Limits());
        };
    };
    install("GetStatus", [](CVXmlDaService& s, std::wstring_view r) { return s.GetStatus(r); });
    install("Read", [](CVXmlDaService& s, std::wstring_view r) { return s.Read(r); });
    install("Write", [](CVXmlDaService& s, std::wstring_view r) { return s.Write(r); });
    install("Subscribe", [](CVXmlDaService& s, std::wstring_view r) { return s.Subscribe(r); });
    install("SubscriptionPolledRefresh",
            [](CVXmlDaService& s, std::wstring_view r) { return s.SubscriptionPolledRefresh(r); });
    install("SubscriptionCancel",
            [](CVXmlDaService& s, std::wstring_view r) { return s.SubscriptionCancel(r); });
    install("GetProperties",
            [](CVXmlDaService& s, std::wstring_view r) { return s.GetProperties(r); });
    install("Browse", [](CVXmlDaService& s, std::wstring_view r) { return s.Browse(r); });
    services.operations.configurationText = [&service] {
        return service.Document().GetConfigurationText();
    };
    // Expired subscriptions thus go even when no client subscribes again.
    services.operations.tick = [&service] { service.Subscriptions().Purge(); };
}

}  // namespace torvik::web::soap
