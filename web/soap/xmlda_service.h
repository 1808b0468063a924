// File: web/soap/xmlda_service.h
//
// The XML-DA 1.0 operations of the hub over its project: GetStatus, Read, Write, Subscribe,
// SubscriptionPolledRefresh, SubscriptionCancel, Browse and GetProperties. Each takes the
// normalised request text and returns the reply text; none ever fails: a request it cannot
// read gets a well-formed reply with the header and no results.
//
//   CVXmlDaService service({.document = &document, .writer = &opcWriter});
//   InstallXmlDaOperations(webServices, service);   // fills the form table and GetConfig
//   auto web = std::make_unique<CVWebThread>(std::move(webServices));
//
// Write, Subscribe, SubscriptionPolledRefresh and SubscriptionCancel run on the web service's
// serial worker, one at a time; GetStatus, Read, Browse and GetProperties, which change nothing
// (const: they only read the settings fixed at construction, and Read its cache), run on any of
// its threads, also at once with each other and with the serial worker's operation. They take
// the project lock (shared for the read-only ones, exclusive for the others) and each item's
// value lock for its reads; Subscribe and the polls take the subscription registry's lock after
// the project lock. The others hold the project lock for the whole of a request (item
// look-ups, walks over all items); Read only to find its items and copy their states. Read
// keeps plans of the requests it answered, so that a repeated request is neither parsed nor
// looked up again; their cache has a lock of its own, never held together with another. The
// service must outlive the web thread; its destruction waits for pending writes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/document.h"
#include "platform/system/tick_count.h"
#include "web/soap/read_plans.h"
#include "web/soap/schema_values.h"
#include "web/soap/subscriptions.h"
#include "web/soap/web_write_thread.h"
#include "web/soap/xmlda_conventions.h"
#include "web/web_thread.h"

namespace torvik::web::soap {

// The vendor text of GetStatus.
inline constexpr std::wstring_view kVendorInfo = L"Torvik OPC data hub";
// String-table number of the program's title, GetStatus's product version.
inline constexpr unsigned kProgramTitleStringId = 20002;

// What one request may cost at most; beyond it the request is refused with an XML-DA fault,
// so that one client cannot hold the service for seconds or take gigabytes.
struct RequestLimits {
    std::size_t maxItemsPerRequest = 10000;       // Read, Write, Subscribe, GetProperties
    std::size_t maxPropertiesPerRequest = 50000;  // properties of all items of GetProperties
    std::size_t maxReplyCharacters = 16 * 1024 * 1024;
};
// How long a Write waits for the source servers unless the program says otherwise.
inline constexpr std::chrono::milliseconds kDefaultWriteTimeout{5000};

struct XmlDaServices {
    app::CVDocument* document = nullptr;    // required; outlives the service
    const system::IClock* clock = nullptr;  // null: the system clocks
    IWebItemWriter* writer = nullptr;       // null: writes are refused (E_FAIL)
    // How long a Write waits for the source servers' answers; an item whose write has not
    // been answered by then gets E_TIMEDOUT in the reply.
    std::chrono::milliseconds writeTimeout{kDefaultWriteTimeout};
    // When the program started (UTC); zero: when the service was made.
    com::FILETIME startTime{};
    // The program's title; empty: the string table's.
    std::wstring productVersion{};
    // How arrays are sent: the schema's array types, or the bracket text of older clients.
    ArrayForm arrayForm = ArrayForm::kSchemaTypes;
    // Receives each Subscribe reply, for the developer's debug view; may be empty.
    std::function<void(std::wstring_view)> debugOutput{};
    SubscriptionLimits subscriptionLimits{};
    RequestLimits requestLimits{};
};

class CVXmlDaService {
public:
    explicit CVXmlDaService(XmlDaServices services);
    ~CVXmlDaService();
    CVXmlDaService(const CVXmlDaService&) = delete;
    CVXmlDaService& operator=(const CVXmlDaService&) = delete;

    std::wstring GetStatus(std::wstring_view request) const;
    std::wstring Read(std::wstring_view request) const;
    std::wstring Write(std::wstring_view request);
    std::wstring Subscribe(std::wstring_view request);
    std::wstring SubscriptionPolledRefresh(std::wstring_view request);
    std::wstring SubscriptionCancel(std::wstring_view request);
    std::wstring Browse(std::wstring_view request) const;
    std::wstring GetProperties(std::wstring_view request) const;

    app::CVDocument& Document() const { return *m_document; }
    const RequestLimits& Limits() const { return m_limits; }
    CVSubscriptionList& Subscriptions() { return m_subscriptions; }
    // Waits until every write a Write request started has ended.
    void WaitForWrites() { m_writes.WaitIdle(); }

private:
    CVReplyBase MakeHeader(std::wstring clientRequestHandle) const;
    // Throws the fault for a request of more than the allowed number of items.
    void CheckItemCount(std::size_t items) const;

    app::CVDocument* m_document;
    std::unique_ptr<system::IClock> m_ownClock;
    const system::IClock* m_clock;
    std::wstring m_startTime;
    std::wstring m_productVersion;
    ArrayForm m_arrayForm;
    std::function<void(std::wstring_view)> m_debugOutput;
    const RequestLimits m_limits;
    std::chrono::milliseconds m_writeTimeout;
    CVSubscriptionList m_subscriptions;
    CVWebWriteThreads m_writes;
    // Read's plans of the requests it answered last; a cache with a lock of its own, which
    // is why a const Read changes it.
    mutable CVReadPlanCache m_readPlans;
};

// Puts the eight operations of `service` into the form table of `services`, GetConfig's
// project text and the subscription purge into the web thread's tick; `service` must outlive
// the web thread that gets `services`.
void InstallXmlDaOperations(WebThreadServices& services, CVXmlDaService& service);

}  // namespace torvik::web::soap
