// Read and Write: Read answers from the values the hub holds; Write hands each value to a
// thread of its own and waits, without the project lock and up to the write time-out, for
// the source servers' answers.
#include <chrono>
#include <future>
#include <shared_mutex>

#include "app/values.h"
#include "web/soap/hub_items.h"
#include "web/soap/read_plans.h"
#include "web/soap/written_values.h"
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

// The item results of a Read, written from the readings after the lock: those of the plan's
// last reply copied where their inputs are unchanged, the others written, and the reply's
// results kept for the next Read when one that may be kept was written.
class CVReadResultWriter {
public:
    CVReadResultWriter(const ReadRequest& request, const ReadPlan& plan,
                       std::vector<ItemReading> readings, ArrayForm form, CVErrorList& errors)
        : m_request(request),
          m_plan(plan),
          m_readings(std::move(readings)),
          m_form(form),
          m_errors(errors),
          m_kept(plan.results.Current()) {}

    void Write(CVReplyWriter& reply) {
        const std::size_t count = m_request.items.items.size();
        m_ends.reserve(count);
        WriteItemList(reply, count, [&](std::size_t i) { WriteItem(reply, i); });
        if (m_wroteReusable && count > 0) {
            const std::size_t start = m_ends.front() - m_firstLength;
            const std::size_t length = m_ends.back() - start;
            if (length <= CVReadResultStore::kMaxCharacters) {
                for (std::size_t& end : m_ends) {
                    end -= start;
                }
                m_plan.results.Replace(std::make_shared<const ReadResults>(
                    std::move(m_readings), m_form, reply.Text().substr(start, length),
                    std::move(m_ends)));
            }
        }
    }

private:
    void WriteItem(CVReplyWriter& reply, std::size_t i) {
        const std::size_t item = m_plan.itemOf[i];
        std::size_t length = 0;
        if (item != ReadPlan::kNotFound && m_kept &&
            m_kept->WrittenFrom(item, m_readings[item], m_form)) {
            const std::wstring_view text = m_kept->Text(i);
            reply.AddWrittenElement(text);
            length = text.size();
        } else {
            reply.AddItemsElement(Result(i));
            length = reply.EndElement().size();
            m_wroteReusable =
                m_wroteReusable || (item != ReadPlan::kNotFound && Reusable(m_readings[item]));
        }
        if (i == 0) {
            m_firstLength = length;
        }
        m_ends.push_back(reply.Text().size());
    }

    // The result of requested item `i`, written afresh.
    const CVItemValue& Result(std::size_t i) {
        const RequestItem& requested = m_request.items.items[i];
        m_result.clientItemHandle = requested.clientItemHandle;
        m_result.resultId.clear();
        m_result.itemName.clear();
        const std::size_t item = m_plan.itemOf[i];
        if (item == ReadPlan::kNotFound) {
            m_errors.AddItemFailure(m_result, requested.itemName, kErrorUnknownItemName);
            return m_result;
        }
        const CVRequestOptions& options = m_request.items.options;
        if (options.returnItemName) {
            m_result.itemName = requested.itemName;
        }
        const ItemReading& reading = m_readings[item];
        FillItemResult(
            m_result, HubItemFacts{reading.configuredType, reading.accepted, reading.arrayItemId},
            reading.state, ResultTypeSource::kValueOrConfigured, options.returnItemTime, m_form);
        return m_result;
    }

    const ReadRequest& m_request;
    const ReadPlan& m_plan;
    std::vector<ItemReading> m_readings;
    const ArrayForm m_form;
    CVErrorList& m_errors;
    const std::shared_ptr<const ReadResults> m_kept;  // null: none yet
    CVItemValue m_result;  // one for all items, so that its texts' storage is reused
    // Where each requested item's element ends in the reply, and the first one's length.
    std::vector<std::size_t> m_ends;
    std::size_t m_firstLength = 0;
    bool m_wroteReusable = false;  // whether a result that may be kept was written afresh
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
    CVReadResultWriter(*request, *plan, std::move(readings), m_arrayForm, errors).Write(reply);
    reply.AddErrors(errors);
    return reply.Finish();
}

std::wstring CVXmlDaService::Write(std::wstring_view requestText) {
    CVRequestReader request(requestText, L"Write");
    const ItemListRequest items = ReadItemListRequest(request, true);
    CheckItemCount(items.items.size());
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    // Read before the project lock is taken: arrays may be long.
    std::vector<WrittenValue> written;
    written.reserve(items.items.size());
    for (const RequestItem& requested : items.items) {
        written.push_back(ReadWrittenValue(requested.value, m_limits.maxItemsPerRequest));
    }
    std::vector<CVItemValue> results;
    // The outcome of each result's write, by result (request) order; none for unknown items
    // and values that could not be read.
    std::vector<std::future<com::HRESULT>> outcomes(items.items.size());
    {
        std::lock_guard project(m_document->ProjectLock());
        results = ResultsForItems(
            *m_document, items, errors,
            [&](const RequestItem& requested, app::CVItem& item, CVItemValue& result) {
                const std::size_t index = &requested - items.items.data();
                WrittenValue& value = written[index];
                if (com::FAILED(value.hr)) {
                    errors.AddItemFailure(result, requested.itemName, WriteError(value.hr));
                    return;
                }
                const HubItemState before = item.ReadState();
                if (options.returnItemTime) {
                    result.timestamp = ResultTimestamp(before);
                }
                result.value = std::move(value.echo);
                outcomes[index] = m_writes.Start(item, std::move(value.value));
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
