// Read and Write: answered from the values the hub holds; writes go to the source servers on
// threads of their own.
#include "app/values.h"
#include "web/soap/hub_items.h"
#include "web/soap/xmlda_message.h"
#include "web/soap/xmlda_requests.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

std::wstring CVXmlDaService::Read(std::wstring_view requestText) const {
    CVRequestReader request(requestText, L"Read");
    const ItemListRequest items = ReadItemListRequest(request, false);
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    std::vector<CVItemValue> results;
    results.reserve(items.items.size());
    {
        std::lock_guard project(m_document->ProjectLock());
        for (const RequestItem& requested : items.items) {
            CVItemValue& result = results.emplace_back();
            result.clientItemHandle = requested.clientItemHandle;
            const app::CVItem* item = m_document->FindItem(requested.itemName);
            if (item == nullptr) {
                errors.AddItemFailure(result, requested.itemName, kErrorUnknownItemName);
                continue;
            }
            if (options.returnItemName) {
                result.itemName = requested.itemName;
            }
            FillItemResult(result, *item, item->ReadState(), ResultTypeSource::kValueOrConfigured,
                           options.returnItemTime);
        }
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
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    std::vector<CVItemValue> results;
    results.reserve(items.items.size());
    {
        std::lock_guard project(m_document->ProjectLock());
        for (const RequestItem& requested : items.items) {
            CVItemValue& result = results.emplace_back();
            result.clientItemHandle = requested.clientItemHandle;
            const app::CVItem* item = m_document->FindItem(requested.itemName);
            if (item == nullptr) {
                errors.AddItemFailure(result, requested.itemName, kErrorUnknownItemName);
                continue;
            }
            if (options.returnItemName) {
                result.itemName = requested.itemName;
            }
            if (options.returnItemTime) {
                bool present = false;
                const com::FILETIME timestamp = item->Timestamp(&present);
                result.timestamp = app::TimestampText(timestamp, present);
            }
            result.value = requested.value;
            // A write thread that cannot start drops the write, like a refused one.
            (void)m_writes.Start(*item, com::Variant(std::wstring_view(requested.value)));
            result.qualityCode = QualityCode(item->Quality());
        }
    }
    CVReplyWriter reply(L"Write");
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    WriteItemList(reply, results);
    reply.AddErrors(errors);
    return reply.Finish();
}

}  // namespace torvik::web::soap
