// Subscribe, SubscriptionPolledRefresh and SubscriptionCancel over the registry.
#include "app/values.h"
#include "web/soap/hub_items.h"
#include "web/soap/xmlda_message.h"
#include "web/soap/xmlda_requests.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

namespace {

// Samples are never taken between polls; this is the rate the reply names.
constexpr std::wstring_view kRevisedSamplingRate = L"1000";

constexpr std::wstring_view kSubscriptionTooLarge =
    L"The subscription asks for more items than one subscription may hold.";
constexpr std::wstring_view kSubscriptionsFull =
    L"The server holds as many subscriptions or subscribed items as it may.";

// One found subscription's part of a poll reply.
struct PolledList {
    std::wstring handleText;
    std::vector<CVItemValue> results;
};

}  // namespace

// Registers the found items under a new handle and answers with one result per requested item.
// Whatever values are returned also become the baseline that the first poll compares with.
std::wstring CVXmlDaService::Subscribe(std::wstring_view requestText) {
    // Purging before Add keeps subscriptions that are due to go from taking up room the new one
    // needs.
    m_subscriptions.Purge();
    CVRequestReader request(requestText, L"Subscribe");
    const bool returnValues = ReadBoolean(request.Attribute(L"ReturnValuesOnReply"));
    CVSubscription subscription;
    subscription.lifetime =
        SubscriptionLifetime(ReadWholeNumber(request.Attribute(L"SubscriptionPingRate")),
                             m_subscriptions.Limits().maxLifetimeMilliseconds);
    const ItemListRequest items = ReadItemListRequest(request, false);
    // Both limits are checked before the project lock is taken, so an oversized request is refused
    // without holding up others. The request limit comes first, then the limit of a single
    // subscription.
    CheckItemCount(items.items.size());
    if (items.items.size() > m_subscriptions.Limits().maxItemsPerSubscription) {
        throw SoapFault{std::wstring(kErrorOutOfMemory.id), std::wstring(kSubscriptionTooLarge)};
    }
    const CVRequestOptions& options = items.options;
    CVErrorList errors(options.returnErrorText);
    std::vector<CVItemValue> results;
    std::uint32_t handle = 0;
    {
        // Look-ups, first reads and registration happen under one hold of the project lock. Add is
        // called inside it, which keeps the order of project lock first, registry lock second.
        std::lock_guard project(m_document->ProjectLock());
        results = ResultsForItems(
            *m_document, items, errors,
            [&](const RequestItem& requested, const app::CVItem& item, CVItemValue& result) {
                // Only found items get here. Of three requested names with one unknown, the reply
                // has three results but the subscription holds two items, so a name that appears
                // in the project later is not picked up.
                CVSubscribedItem& subscribed = subscription.items.emplace_back();
                subscribed.itemName = requested.itemName;
                subscribed.clientItemHandle = requested.clientItemHandle;
                // Without returned values the last quality and value stay at the defaults of
                // CVSubscribedItem, and the first poll compares with those.
                if (returnValues) {
                    HubItemState state = item.ReadState();
                    FillItemResult(result, item, state, ResultTypeSource::kValueOnly,
                                   options.returnItemTime, m_arrayForm);
                    subscribed.lastQuality = state.quality;
                    // The value is moved out of `state`, so this must come after FillItemResult
                    // has used it.
                    subscribed.lastValue = std::move(state.value);
                }
            });
        handle = m_subscriptions.Add(std::move(subscription));
    }
    // Add returns 0 when it refuses the subscription, so 0 never goes out as a handle.
    if (handle == 0) {
        throw SoapFault{std::wstring(kErrorOutOfMemory.id), std::wstring(kSubscriptionsFull)};
    }
    CVReplyWriter reply(L"Subscribe", {{L"ServerSubHandle", std::to_wstring(handle)}});
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    reply.AddElement(L"RItemList");
    reply.SetAttribute(L"RevisedSamplingRate", kRevisedSamplingRate);
    reply.Enter();
    for (const CVItemValue& result : results) {
        reply.AddElement(L"Items");
        reply.Enter();
        // Each result sits in an ItemValue inside Items, one level deeper than WriteItemList
        // writes it, hence the separate loop.
        reply.AddElement(L"ItemValue");
        reply.WriteItemValue(result);
        reply.Leave();
    }
    reply.Leave();
    reply.AddErrors(errors);
    std::wstring text = reply.Finish();
    if (m_debugOutput) {
        // The line break is added to a copy; the client's text stays as it was.
        m_debugOutput(text + L"\n");
    }
    return text;
}

// Reports, for each named subscription, the items that differ from what the client was last sent,
// or all items with ReturnAllItems. Everything is collected under the project lock first; the
// reply is written after the lock is released.
std::wstring CVXmlDaService::SubscriptionPolledRefresh(std::wstring_view requestText) {
    CVRequestReader request(requestText, L"SubscriptionPolledRefresh");
    const bool returnAll = ReadBoolean(request.Attribute(L"ReturnAllItems"));
    CVRequestOptions options;
    std::vector<std::wstring> handles;
    request.ForEachChild([&](std::wstring_view name) {
        if (NamesEqualIgnoringCase(name, L"Options")) {
            options = request.ReadOptions();
        } else if (NamesEqualIgnoringCase(name, L"ServerSubHandles")) {
            handles.push_back(request.ChildText());
        }
    });
    CVErrorList errors(options.returnErrorText);
    std::vector<std::wstring> invalidHandles;
    std::vector<PolledList> lists;
    {
        std::lock_guard project(m_document->ProjectLock());
        for (const std::wstring& handleText : handles) {
            // The return value tells whether the handle was found. A handle named twice gives two
            // lists, and without ReturnAllItems the second has only the changes since the first,
            // as the first pass has already moved the baseline.
            const bool found = m_subscriptions.WithSubscription(
                ReadWholeNumber(handleText), [&](CVSubscription& subscription) {
                    // The list is added before any item is compared, so a subscription without
                    // changes still appears in the reply, with an empty list.
                    PolledList& list = lists.emplace_back();
                    list.handleText = handleText;
                    for (CVSubscribedItem& subscribed : subscription.items) {
                        // Items are looked up by name at every poll and no pointer is kept between
                        // polls. An item that has left the project therefore gives an error entry,
                        // and does so on each poll, whether or not ReturnAllItems is set.
                        const app::CVItem* item = m_document->FindItem(subscribed.itemName);
                        if (item == nullptr) {
                            errors.AddItemFailure(list.results.emplace_back(), subscribed.itemName,
                                                  kErrorUnknownItemNamePoll);
                            continue;
                        }
                        HubItemState state = item->ReadState();
                        // Both quality and value must be unchanged for an item to be left out.
                        // With 20 sent last, a value of 21 is reported and becomes the new
                        // baseline. A value that went from 20 to 25 and back to 20 between two
                        // polls is not reported, because only the state at the poll counts.
                        if (!returnAll && state.quality == subscribed.lastQuality &&
                            ValuesEqual(state.value, subscribed.lastValue)) {
                            continue;
                        }
                        CVItemValue& result = list.results.emplace_back();
                        result.clientItemHandle = subscribed.clientItemHandle;
                        if (options.returnItemName) {
                            result.itemName = subscribed.itemName;
                        }
                        FillItemResult(result, *item, state, ResultTypeSource::kValueOnly,
                                       options.returnItemTime, m_arrayForm);
                        // The baseline moves only for items that are in the reply, so it stays
                        // equal to what was last reported.
                        subscribed.lastQuality = state.quality;
                        subscribed.lastValue = std::move(state.value);
                    }
                });
            if (!found) {
                // The client's own text is kept, not the number read from it, so the client
                // recognises its handle in the reply.
                invalidHandles.push_back(handleText);
            }
        }
    }
    CVReplyWriter reply(L"SubscriptionPolledRefresh");
    reply.AddResult(MakeHeader(options.clientRequestHandle));
    for (const std::wstring& handleText : invalidHandles) {
        reply.AddElement(L"InvalidServerSubHandles", handleText);
    }
    for (const PolledList& list : lists) {
        WriteItemList(reply, list.results, {{L"SubscriptionHandle", list.handleText}});
    }
    reply.AddErrors(errors);
    return reply.Finish();
}

std::wstring CVXmlDaService::SubscriptionCancel(std::wstring_view requestText) {
    CVRequestReader request(requestText, L"SubscriptionCancel");
    // The outcome of Remove is not looked at: cancelling an unknown handle gets the same reply as
    // cancelling a live one.
    m_subscriptions.Remove(ReadWholeNumber(request.Attribute(L"ServerSubHandle")));
    CVReplyWriter reply(L"SubscriptionCancel",
                        {{L"ClientRequestHandle", request.Attribute(L"ClientRequestHandle")}});
    return reply.Finish();
}

}  // namespace torvik::web::soap
