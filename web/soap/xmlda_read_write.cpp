// Read and Write: Read answers from the values the hub holds; Write hands each value to a
// thread of its own and waits, without the project lock and up to the write time-out, for
// the source servers' answers.
#include <chrono>
#include <future>
#include <shared_mutex>

#include "app/values.h"
#include "web/soap/hub_items.h"
#include "web/soap/read_plans.h"
#include "web/soap/xmlda_message.h"
#include "web/soap/xmlda_requests.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

namespace {

// An item as Read found it, copied under the project lock so that its result is made after.
struct ItemReading {
    HubItemState state;
    com::VARTYPE configuredType = com::VT_EMPTY;
    bool accepted = false;
    std::wstring arrayItemId;  // only for an array, whose invalid data is logged under it
};

void ReadItem(const app::CVItem& item, ItemReading& reading) {
    reading.state = item.ReadState();
    reading.configuredType = item.DataType();
    reading.accepted = item.Added();
    if ((reading.state.value.Type() & com::VT_ARRAY) != 0) {
        reading.arrayItemId = item.ItemID();
    }
}

// Under one short shared hold of the project lock: `plan` (null: none yet) brought up to the
// project's generation, and the states of its items copied, one reading per item of the plan.
// Returns whether the plan was made anew.
bool ReadItemStates(app::CVDocument& document, const std::shared_ptr<const ReadRequest>& request,
                    std::shared_ptr<const ReadPlan>& plan, std::vector<ItemReading>& readings) {
    std::shared_lock project(document.ProjectLock());
    const std::uint64_t generation = document.ProjectGeneration();
    const bool resolve = !plan || plan->generation != generation;
    if (resolve) {
        plan = ResolveReadPlan(document, request, generation);
    }
    readings.resize(plan->items.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        ReadItem(*plan->items[i], readings[i]);
    }
    return resolve;
}

// The item list of the reply, made from the readings after the lock.
void WriteReadResults(CVReplyWriter& reply, const ReadRequest& request, const ReadPlan& plan,
                      const std::vector<ItemReading>& readings, ArrayForm form,
                      CVErrorList& errors) {
    const CVRequestOptions& options = request.items.options;
    const std::vector<RequestItem>& requested = request.items.items;
    CVItemValue result;  // one for all items, so that its texts' storage is reused
    WriteItemList(reply, requested.size(), [&](std::size_t i) {
        result.clientItemHandle = requested[i].clientItemHandle;
        result.resultId.clear();
        result.itemName.clear();
        if (plan.itemOf[i] == ReadPlan::kNotFound) {
            errors.AddItemFailure(result, requested[i].itemName, kErrorUnknownItemName);
        } else {
            if (options.returnItemName) {
                result.itemName = requested[i].itemName;
            }
            const ItemReading& reading = readings[plan.itemOf[i]];
            FillItemResult(
                result, HubItemFacts{reading.configuredType, reading.accepted, reading.arrayItemId},
                reading.state, ResultTypeSource::kValueOrConfigured, options.returnItemTime, form);
        }
        reply.WriteItemValue(result);
    });
}

}  // namespace

std::wstring CVXmlDaService::Read(std::wstring_view requestText) const {
    std::shared_ptr<const ReadPlan> plan = m_readPlans.Find(requestText);
    const std::shared_ptr<const ReadRequest> request =
        plan ? plan->request : ParseReadRequest(requestText);
    CheckItemCount(request->items.items.size());
    std::vector<ItemReading> readings;
    if (ReadItemStates(*m_document, request, plan, readings)) {
        m_readPlans.Store(plan);
    }
    const CVRequestOptions& options = request->items.options;
    CVErrorList errors(options.returnErrorText);
    CVReplyWriter reply(L"Read");
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    WriteReadResults(reply, *request, *plan, readings, m_arrayForm, errors);
    reply.AddErrors(errors);
    return reply.Finish();
}

std::wstring CVXmlDaService::Write(std::wstring_view requestText) {
    CVRequestReader request(requestText, L"Write");
    const ItemListRequest items = ReadItemListRequest(request, true);
    CheckItemCount(items.items.size());
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    std::vector<CVItemValue> results;
    // The outcome of each result's write, by result (request) order; none for unknown items.
    std::vector<std::future<com::HRESULT>> outcomes(items.items.size());
    {
        std::lock_guard project(m_document->ProjectLock());
        results = ResultsForItems(
            *m_document, items, errors,
            [&](const RequestItem& requested, app::CVItem& item, CVItemValue& result) {
                const HubItemState before = item.ReadState();
                if (options.returnItemTime) {
                    result.timestamp = ResultTimestamp(before);
                }
                // The written text as it came, which is what the reply can vouch for.
                result.value = ScalarContent(L"xsd:string", requested.value);
                outcomes[&requested - items.items.data()] =
                    m_writes.Start(item, com::Variant(std::wstring_view(requested.value)));
                result.quality = before.quality;
            });
    }
    const auto deadline = std::chrono::steady_clock::now() + m_writeTimeout;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].valid()) {
            continue;
        }
        if (outcomes[i].wait_until(deadline) != std::future_status::ready) {
            errors.AddItemFailure(results[i], items.items[i].itemName, kErrorWriteTimedOut);
            continue;
        }
        if (const com::HRESULT hr = outcomes[i].get(); com::FAILED(hr)) {
            errors.AddItemFailure(results[i], items.items[i].itemName, WriteError(hr));
        }
    }
    CVReplyWriter reply(L"Write");
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    WriteItemList(reply, results);
    reply.AddErrors(errors);
    return reply.Finish();
}

}  // namespace torvik::web::soap
