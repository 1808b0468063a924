// Browse and GetProperties: the hub's address space is flat, every item a leaf under the root.
#include <cstdint>
#include <shared_mutex>

#include "app/group.h"
#include "app/server.h"
#include "web/soap/item_properties.h"
#include "web/soap/name_filter.h"
#include "web/soap/xmlda_message.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::soap {

namespace {

// Tells WriteProperty whether a property with a result ID also gets ItemPath and ItemName: a
// Browse reply writes them, a GetProperties reply leaves them to the enclosing PropertyLists
// element.
enum class PropertyOwner { kGetProperties, kBrowse };

// The answer for one requested item. Either resultId is set and the other fields stay empty, or
// resultId is empty and the rest is filled in.
struct PropertyList {
    std::wstring itemPath;
    std::wstring itemName;
    std::wstring resultId;
    std::vector<CVItemProperty> properties;
};

// One item of the returned page, filled under the project lock and written after its release.
struct BrowseElement {
    std::wstring name;
    std::vector<CVItemProperty> properties;
};

// Calls `visit` with the items of the project in list order (servers, their groups, the
// groups' items) from `start` on, or from the first when `start` is null, until it returns
// false.
template <class Visit>
void WalkItems(const app::CVDocument& document, const app::CVItem* start, Visit visit) {
    // The groups and servers before `start` are skipped by climbing from the item to its group and
    // server, so resuming costs no walk over the earlier items.
    const app::CVGroup* firstGroup = start != nullptr ? start->Group() : nullptr;
    const app::CVServer* firstServer =
        firstGroup != nullptr ? firstGroup->Server() : document.FirstServer();
    for (const app::CVServer* server = firstServer; server != nullptr; server = server->Next()) {
        // Only the first server can be entered in its middle. When `start` lies in the second
        // group of a server, the walk covers that group from `start` on, then the server's later
        // groups, then the next server from its first group.
        const app::CVGroup* group =
            server == firstServer && firstGroup != nullptr ? firstGroup : server->FirstGroup();
        for (; group != nullptr; group = group->Next()) {
            const app::CVItem* item =
                group == firstGroup && start != nullptr ? start : group->FirstItem();
            for (; item != nullptr; item = item->Next()) {
                if (!visit(*item)) {
                    // Leaves all three loops at once, so `visit` is not called again after it
                    // returned false.
                    return;
                }
            }
        }
    }
}

// Where a browse resumes: the first item named exactly `point` in list order. The first item
// of that name in any letter case is it when its case matches; otherwise the list is searched.
// Null when no item has that name. Requires the project lock.
const app::CVItem* ContinuationItem(const app::CVDocument& document, const std::wstring& point) {
    const app::CVItem* first = document.FindItem(point);
    if (first == nullptr || first->ItemID() == point) {
        return first;
    }
    const app::CVItem* exact = nullptr;
    // Starting at `first` misses nothing, since no earlier item has the name in any letter case.
    // With the items "tank" and "Tank" and the point "Tank", the look-up gives "tank", the walk
    // passes it and stops at "Tank". If the walk runs out, `exact` is null.
    WalkItems(document, first, [&](const app::CVItem& item) {
        exact = item.ItemID() == point ? &item : nullptr;
        return exact == nullptr;
    });
    return exact;
}

// A quality takes precedence over a value, and a property with neither gets no Value child. The
// attributes have to come first, because adding the child ends the start tag of Properties.
void WriteProperty(CVReplyWriter& reply, const CVItemProperty& property, PropertyOwner owner) {
    reply.AddElement(L"Properties");
    reply.SetAttribute(L"Name", property.name);
    reply.SetAttribute(L"Description", property.description);
    if (!property.resultId.empty()) {
        if (owner == PropertyOwner::kBrowse) {
            reply.SetAttribute(L"ItemPath", property.itemPath);
            reply.SetAttribute(L"ItemName", property.itemName);
        }
        reply.SetAttribute(L"ResultID", property.resultId);
    }
    if (property.quality) {
        reply.AddChild(L"Value");
        reply.SetChildAttribute(L"xsi:type", L"OPCQuality");
        reply.SetChildAttribute(L"xmlns", kXmlDaNamespace);
        reply.SetChildAttribute(L"VendorField", L"107");
        reply.SetChildAttribute(L"LimitField", LimitFieldText(*property.quality));
        reply.SetChildAttribute(L"QualityField", QualityFieldText(*property.quality));
    } else if (property.value) {
        reply.AddValue(*property.value);
    }
}

void WriteProperties(CVReplyWriter& reply, const std::vector<CVItemProperty>& properties,
                     PropertyOwner owner) {
    // Makes the caller's current element the parent of the properties; Leave makes it current
    // again, so that the caller's next AddElement becomes its sibling. An empty list writes
    // nothing and the parent ends as an empty tag.
    reply.Enter();
    for (const CVItemProperty& property : properties) {
        WriteProperty(reply, property, owner);
    }
    reply.Leave();
}

}  // namespace

// Works in three steps: read the whole request, gather the properties under the project lock,
// write the reply after the lock is released. Each ItemIDs element gets its own list, in request
// order, also when its name is repeated or unknown.
std::wstring CVXmlDaService::GetProperties(std::wstring_view requestText) const {
    CVRequestReader request(requestText, L"GetProperties");
    const bool returnErrorText = ReadBoolean(request.Attribute(L"ReturnErrorText"));
    PropertyRequest asked;
    asked.returnAllProperties = ReadBoolean(request.Attribute(L"ReturnAllProperties"));
    asked.returnPropertyValues = ReadBoolean(request.Attribute(L"ReturnPropertyValues"));
    struct RequestedItem {
        std::wstring itemPath;
        std::wstring itemName;
    };
    std::vector<RequestedItem> requested;
    request.ForEachChild([&](std::wstring_view name) {
        if (NamesEqualIgnoringCase(name, L"ItemIDs")) {
            requested.push_back(
                {request.ChildAttribute(L"ItemPath"), request.ChildAttribute(L"ItemName")});
        } else if (NamesEqualIgnoringCase(name, L"PropertyNames")) {
            asked.propertyNames.push_back(request.ChildText());
        }
    });
    CheckItemCount(requested.size());
    CVErrorList errors(returnErrorText);
    std::vector<PropertyList> lists;
    // Counts the properties of all requested items together, not of each item.
    std::size_t properties = 0;
    {
        std::shared_lock project(m_document->ProjectLock());
        for (const RequestedItem& wanted : requested) {
            PropertyList& list = lists.emplace_back();
            const app::CVItem* item = m_document->FindItem(wanted.itemName);
            if (item == nullptr) {
                // Path and name stay empty in this list. Two unknown items give two lists with a
                // result ID but one entry in the error list, because Add drops a repeated ID.
                list.resultId = kErrorUnknownItemName.id;
                errors.Add(kErrorUnknownItemName);
                continue;
            }
            list.itemPath = wanted.itemPath;
            list.itemName = wanted.itemName;
            list.properties = ItemProperties(*item, wanted.itemName, asked, m_arrayForm);
            properties += list.properties.size();
            // The sum may reach the limit but not pass it: with a limit of 100, lists of 60 and 40
            // properties are accepted, 60 and 41 raise the fault. The throw also releases the
            // lock, and no reply has been started yet.
            if (properties > m_limits.maxPropertiesPerRequest) {
                throw SoapFault{std::wstring(kErrorOutOfMemory.id),
                                L"The request asks for more properties than one request may."};
            }
        }
    }
    CVReplyWriter reply(L"GetProperties");
    reply.AddResult(MakeHeader(request.Attribute(L"ClientRequestHandle")));
    for (const PropertyList& list : lists) {
        reply.AddElement(L"PropertyLists");
        reply.SetAttribute(L"ItemPath", list.itemPath);
        reply.SetAttribute(L"ItemName", list.itemName);
        if (!list.resultId.empty()) {
            reply.SetAttribute(L"ResultID", list.resultId);
            continue;
        }
        WriteProperties(reply, list.properties, PropertyOwner::kGetProperties);
    }
    reply.AddErrors(errors);
    return reply.Finish();
}

std::wstring CVXmlDaService::Browse(std::wstring_view requestText) const {
    CVRequestReader request(requestText, L"Browse");
    const std::wstring continuationPoint = request.Attribute(L"ContinuationPoint");
    const std::int32_t maxElements = ReadWholeNumber(request.Attribute(L"MaxElementsReturned"));
    const std::wstring filter = request.Attribute(L"BrowseFilter");
    // Only "branch" changes the result. For it no item is walked, as the flat address space has no
    // branches; any other filter text, also an empty one, lists the items.
    const bool branchesOnly = NamesEqualIgnoringCase(filter, L"branch");
    const std::wstring nameFilter = request.Attribute(L"ElementNameFilter");
    PropertyRequest asked;
    asked.returnAllProperties = ReadBoolean(request.Attribute(L"ReturnAllProperties"));
    asked.returnPropertyValues = ReadBoolean(request.Attribute(L"ReturnPropertyValues"));
    request.ForEachChild([&](std::wstring_view name) {
        if (name == L"PropertyNames") {
            asked.propertyNames.push_back(request.ChildText());
        }
    });
    CVErrorList errors(ReadBoolean(request.Attribute(L"ReturnErrorText")));
    std::wstring nextContinuationPoint;
    std::vector<BrowseElement> elements;
    {
        std::shared_lock project(m_document->ProjectLock());
        // The candidates from the continuation point on that pass the name filter, one more
        // than a page holds so that the next page's start is known; the walk stops there.
        std::vector<const app::CVItem*> candidates;
        const app::CVItem* start = nullptr;
        if (!continuationPoint.empty()) {
            // Branches have no candidates, so no point can name one.
            start = branchesOnly ? nullptr : ContinuationItem(*m_document, continuationPoint);
            if (start == nullptr) {
                errors.Add(kErrorInvalidContinuationPoint);
            }
        }
        // Zero, a negative number or a text without digits means no limit, because ReadWholeNumber
        // gives 0 when there are no digits.
        const std::size_t pageSize =
            maxElements > 0 ? static_cast<std::size_t>(maxElements) : SIZE_MAX;
        // A point that was given but not found yields the error and no elements. Without this test
        // the null `start` would make the walk begin again at the first item.
        if (!branchesOnly && (continuationPoint.empty() || start != nullptr)) {
            WalkItems(*m_document, start, [&](const app::CVItem& item) {
                if (nameFilter.empty() || MatchesNameFilter(item.ItemID(), nameFilter)) {
                    // The page size is tested only when a further item passes the filter, so a
                    // continuation point is given only if there is more to return. With a page of
                    // 2 and the matches A, B and C, the third sets the point to "C" and ends the
                    // walk; with A and B alone the walk runs out and the point stays empty.
                    if (candidates.size() == pageSize) {
                        nextContinuationPoint = item.ItemID();
                        return false;
                    }
                    // These pointers are used only inside this block, while the project lock is
                    // held.
                    candidates.push_back(&item);
                }
                return true;
            });
        }
        elements.reserve(candidates.size());
        for (const app::CVItem* candidate : candidates) {
            BrowseElement& element = elements.emplace_back();
            element.name = candidate->ItemID();
            // The element's properties are those of the first item of its name, as every
            // look-up by name gives.
            const app::CVItem* item = m_document->FindItem(element.name);
            // Without a found item the element keeps its name and is still written, with no
            // properties.
            if (item == nullptr) {
                errors.Add(kErrorUnknownItemName);
                continue;
            }
            element.properties = ItemProperties(*item, element.name, asked, m_arrayForm);
        }
    }
    std::vector<std::pair<std::wstring_view, std::wstring>> responseAttributes;
    // The point is an attribute of the response element, whose attributes the writer's constructor
    // takes, so it must be known before the writer is created.
    if (!nextContinuationPoint.empty()) {
        responseAttributes.emplace_back(L"ContinuationPoint", nextContinuationPoint);
    }
    CVReplyWriter reply(L"Browse", responseAttributes);
    reply.AddResult(MakeHeader(request.Attribute(L"ClientRequestHandle")));
    for (const BrowseElement& element : elements) {
        reply.AddElement(L"Elements");
        reply.SetAttribute(L"Name", element.name);
        reply.SetAttribute(L"ItemPath", L"");
        // The item ID serves both as the element's name and as the ItemName by which GetProperties
        // looks the item up.
        reply.SetAttribute(L"ItemName", element.name);
        reply.SetAttribute(L"IsItem", L"true");
        reply.SetAttribute(L"HasChildren", L"false");
        WriteProperties(reply, element.properties, PropertyOwner::kBrowse);
    }
    reply.AddErrors(errors);
    return reply.Finish();
}

}  // namespace torvik::web::soap
