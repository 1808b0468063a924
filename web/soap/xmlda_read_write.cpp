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

// Room for a kept result text at once: most are shorter, a longer one grows once.
constexpr std::size_t kKeptTextCharacters = 128;

// The item results of a Read, written from the readings after the lock: those of the plan's
// previous Reads copied where their inputs are unchanged, the others written and kept.
class CVReadResultWriter {
public:
    CVReadResultWriter(const ReadRequest& request, const ReadPlan& plan,
                       const std::vector<ItemReading>& readings, ArrayForm form,
                       CVErrorList& errors)
        : m_request(request),
          m_plan(plan),
          m_readings(readings),
          m_form(form),
          m_errors(errors),
          m_kept(plan.results.Current()) {}

    void Write(CVReplyWriter& reply) {
        WriteItemList(reply, m_request.items.items.size(),
                      [&](std::size_t i) { WriteItem(reply, i); });
        if (m_changed) {
            m_plan.results.Replace(std::move(m_changed));
        }
    }

private:
    void WriteItem(CVReplyWriter& reply, std::size_t i) {
        const RequestItem& requested = m_request.items.items[i];
        m_result.clientItemHandle = requested.clientItemHandle;
        m_result.resultId.clear();
        m_result.itemName.clear();
        if (m_plan.itemOf[i] == ReadPlan::kNotFound) {
            m_errors.AddItemFailure(m_result, requested.itemName, kErrorUnknownItemName);
            reply.AddItemsElement(m_result);
            return;
        }
        const ItemReading& reading = m_readings[m_plan.itemOf[i]];
        const RenderedItem* kept = m_kept ? m_kept->items[i].get() : nullptr;
        if (kept != nullptr && kept->IsRenderedFrom(reading, m_form)) {
            reply.AddWrittenElement(kept->text);
            return;
        }
        const CVRequestOptions& options = m_request.items.options;
        if (options.returnItemName) {
            m_result.itemName = requested.itemName;
        }
        FillItemResult(
            m_result, HubItemFacts{reading.configuredType, reading.accepted, reading.arrayItemId},
            reading.state, ResultTypeSource::kValueOrConfigured, options.returnItemTime, m_form);
        if (!Reusable(reading)) {
            reply.AddItemsElement(m_result);
            return;
        }
        m_fragment.Reserve(kKeptTextCharacters);
        m_fragment.AddItemsElement(m_result);
        auto rendered = std::make_shared<RenderedItem>(
            RenderedItem{{reading.state, reading.configuredType, reading.accepted, {}},
                         m_form,
                         m_fragment.Finish()});
        reply.AddWrittenElement(rendered->text);
        Keep(i, std::move(rendered));
    }

    // Keeps `rendered` as requested item `i`'s result, within the store's bound.
    void Keep(std::size_t i, std::shared_ptr<const RenderedItem> rendered) {
        if (!m_changed) {
            m_changed = m_kept ? std::make_shared<ReadResults>(*m_kept)
                               : std::make_shared<ReadResults>(
                                     ReadResults{std::vector<std::shared_ptr<const RenderedItem>>(
                                                     m_request.items.items.size()),
                                                 0});
        }
        std::shared_ptr<const RenderedItem>& slot = m_changed->items[i];
        const std::size_t characters =
            m_changed->characters - (slot ? slot->text.size() : 0) + rendered->text.size();
        if (characters <= CVReadResultStore::kMaxCharacters) {
            slot = std::move(rendered);
            m_changed->characters = characters;
        }
    }

    const ReadRequest& m_request;
    const ReadPlan& m_plan;
    const std::vector<ItemReading>& m_readings;
    const ArrayForm m_form;
    CVErrorList& m_errors;
    const std::shared_ptr<const ReadResults> m_kept;  // null: none yet
    std::shared_ptr<ReadResults> m_changed;           // the kept ones with this Read's, if any
    CVItemValue m_result;  // one for all items, so that its texts' storage is reused
    CVReplyWriter m_fragment = CVReplyWriter::Fragment();
};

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
    CVReadResultWriter(*request, *plan, readings, m_arrayForm, errors).Write(reply);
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
