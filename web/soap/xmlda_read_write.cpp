// Read and Write: Read answers from the values the hub holds; Write hands each value to a
// thread of its own and waits, without the project lock and up to the write time-out, for
// the source servers' answers.
#include <chrono>
#include <future>
#include <shared_mutex>

#include "app/values.h"
#include "web/soap/hub_items.h"
#include "web/soap/xmlda_message.h"
#include "web/soap/xmlda_requests.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

std::wstring CVXmlDaService::Read(std::wstring_view requestText) const {
    CVRequestReader request(requestText, L"Read");
    const ItemListRequest items = ReadItemListRequest(request, false);
    CheckItemCount(items.items.size());
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    std::vector<CVItemValue> results;
    {
        std::shared_lock project(m_document->ProjectLock());
        results = ResultsForItems(
            *m_document, items, errors,
            [&](const RequestItem&, const app::CVItem& item, CVItemValue& result) {
                FillItemResult(result, item, item.ReadState(), ResultTypeSource::kValueOrConfigured,
                               options.returnItemTime, m_arrayForm);
            });
    }
    CVReplyWriter reply(L"Read");
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    WriteItemList(reply, results);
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
