// A project with one item of every data type of the hub, scalar and array, and items
// without a value or a timestamp, and a table of requests over it that reaches every
// operation with and without values, times and error texts, and every error the operations
// report. Replies to these requests are deterministic for a fixed clock and time zone, so the
// table serves checks of their form (the schema) and of their bytes alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/safearray.h"
#include "tests/web/xmlda_messages.h"
#include "tests/web/xmlda_test_project.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::testing {

struct ReplyCase {
    const char* what;
    std::string operation;  // the form name
    std::wstring request;   // the operation element; empty for an empty request
};

// An array of `count` elements of `type` whose bytes count up from 1 (so no two entries
// are alike and every type's entries are valid numbers).
com::Variant CountingArray(com::VARTYPE type, com::ULONG count) {
    com::SAFEARRAYBOUND bound{count, 0};
    com::SAFEARRAY* array = com::SafeArrayCreate(type, 1, &bound);
    auto* bytes = static_cast<unsigned char*>(array->pvData);
    const std::size_t size = std::size_t{count} * array->cbElements;
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i % 64 + 1);
    }
    return com::Variant::FromArray(array);
}

// One item of every type of the hub's table, scalar and array, and items without a value or
// a timestamp; the names are listed in `names`.
void AddItemsOfEveryType(testing::TestProject& project, std::vector<std::wstring>& names) {
    app::CVGroup* group = project.AddGroup(L"G", 250);
    const std::pair<const wchar_t*, com::Variant> scalars[] = {
        {L"Boolean", com::Variant(true)},
        {L"Byte", com::Variant(std::uint8_t{200})},
        {L"Char", com::Variant(std::int8_t{-5})},
        {L"Word", com::Variant(std::uint16_t{60000})},
        {L"Short", com::Variant(std::int16_t{-300})},
        {L"DWord", com::Variant(std::uint32_t{4000000000u})},
        {L"Long", com::Variant(std::int32_t{-70000})},
        {L"Float", com::Variant(0.1f)},
        {L"Double", com::Variant(-1e300)},
        {L"Infinite", com::Variant(1.0 / 0.0)},
        {L"String", com::Variant(L"a & <b>")},
    };
    for (const auto& [name, value] : scalars) {
        project.AddItem(group, name, value, 0xC1);
        names.emplace_back(name);
    }
    for (const com::VARTYPE type : {com::VT_UI1, com::VT_I1, com::VT_UI2, com::VT_I2, com::VT_UI4,
                                    com::VT_I4, com::VT_R4, com::VT_R8}) {
        const std::wstring name = L"Array" + std::to_wstring(type);
        project.AddItem(group, name, CountingArray(type, 5), 0xD8);
        names.push_back(name);
    }
    project.AddItem(group, L"EmptyArray", CountingArray(com::VT_R8, 0), 0x54);
    names.emplace_back(L"EmptyArray");
    project.AddConfiguredItem(group, L"NoValue", com::VT_R8);
    names.emplace_back(L"NoValue");
    project.AddConfiguredItem(group, L"NoValueArray", com::VT_R8 | com::VT_ARRAY);
    names.emplace_back(L"NoValueArray");
    app::CVItem* untimed = project.AddConfiguredItem(group, L"NoTimestamp", com::VT_I4);
    untimed->SetAdded(true);
    EXPECT_EQ(untimed->UpdateValue(com::Variant(std::int32_t{3}), 0x40), 0);
    names.emplace_back(L"NoTimestamp");
    project.AddItem(group, L"Date", com::Variant::FromDate(45000.5));  // a type without a text
    names.emplace_back(L"Date");
}

class ReplyCaseProject {
public:
    ReplyCaseProject() { AddItemsOfEveryType(project, m_names); }

    // The Subscribe whose handle the polls and the cancel of `Cases` name.
    std::wstring SubscribeRequest() const {
        return Envelope(L"<Subscribe ReturnValuesOnReply=\"true\">" + std::wstring(kAllOptions) +
                        L"<ItemList>" + ItemsOfEveryType() + L"</ItemList></Subscribe>");
    }

    // The requests in the order they are to run on a service that has just answered
    // SubscribeRequest with the handle `subscribed`.
    std::vector<ReplyCase> Cases(const std::wstring& subscribed) const {
        const std::wstring all(kAllOptions);
        const std::wstring none = L"<Options/>";
        return {
            {"GetStatus", "GetStatus", L"<GetStatus ClientRequestHandle=\"s\"/>"},
            {"GetStatus of nothing", "GetStatus", L""},
            {"Read with names, times and error texts", "Read",
             L"<Read>" + all + L"<ItemList>" + ItemsOfEveryType() + L"</ItemList></Read>"},
            {"Read without options", "Read",
             L"<Read>" + none + L"<ItemList>" + ItemsOfEveryType() + L"</ItemList></Read>"},
            {"Read of nothing", "Read", L"<Read/>"},
            {"Write", "Write",
             L"<Write ReturnValuesOnReply=\"false\">" + all + L"<ItemList>" +
                 ItemsOfEveryType(L"<Value xsi:type=\"xsd:string\">7</Value>") +
                 L"</ItemList></Write>"},
            {"Write without values", "Write",
             L"<Write>" + none + L"<ItemList>" + ItemsOfEveryType() + L"</ItemList></Write>"},
            {"Subscribe without values", "Subscribe",
             L"<Subscribe>" + all + L"<ItemList>" + ItemsOfEveryType() +
                 L"</ItemList></Subscribe>"},
            {"Subscribe with values", "Subscribe",
             L"<Subscribe ReturnValuesOnReply=\"true\">" + none + L"<ItemList>" +
                 ItemsOfEveryType() + L"</ItemList></Subscribe>"},
            {"poll of everything, a known and an unknown handle", "SubscriptionPolledRefresh",
             L"<SubscriptionPolledRefresh ReturnAllItems=\"true\">" + all + L"<ServerSubHandles>" +
                 subscribed +
                 L"</ServerSubHandles><ServerSubHandles>9</ServerSubHandles>"
                 L"</SubscriptionPolledRefresh>"},
            {"poll of changes", "SubscriptionPolledRefresh",
             L"<SubscriptionPolledRefresh><ServerSubHandles>" + subscribed +
                 L"</ServerSubHandles></SubscriptionPolledRefresh>"},
            {"SubscriptionCancel", "SubscriptionCancel",
             L"<SubscriptionCancel ServerSubHandle=\"" + subscribed +
                 L"\" ClientRequestHandle=\"x\"/>"},
            {"Browse with all properties and values, paged", "Browse",
             L"<Browse MaxElementsReturned=\"40\" ReturnAllProperties=\"true\" "
             L"ReturnPropertyValues=\"true\"/>"},
            {"Browse without values", "Browse", L"<Browse ReturnAllProperties=\"true\"/>"},
            {"Browse of named and invalid properties", "Browse",
             L"<Browse ReturnPropertyValues=\"true\"><PropertyNames>value</PropertyNames>"
             L"<PropertyNames>bogus</PropertyNames></Browse>"},
            {"Browse from an unknown continuation point", "Browse",
             L"<Browse ContinuationPoint=\"none\" ReturnErrorText=\"true\"/>"},
            {"GetProperties of every type with values", "GetProperties",
             L"<GetProperties ReturnAllProperties=\"true\" ReturnPropertyValues=\"true\" "
             L"ReturnErrorText=\"true\">" +
                 ItemIdsOfEveryType() + L"</GetProperties>"},
            {"GetProperties without values", "GetProperties",
             L"<GetProperties ReturnAllProperties=\"true\">" + ItemIdsOfEveryType() +
                 L"</GetProperties>"},
            {"GetProperties by name", "GetProperties",
             L"<GetProperties ReturnPropertyValues=\"true\">" + ItemIdsOfEveryType() +
                 L"<PropertyNames>ns:timestamp</PropertyNames><PropertyNames>foo</PropertyNames>"
                 L"</GetProperties>"},
        };
    }

    TestProject project;

private:
    static constexpr std::wstring_view kAllOptions =
        L"<Options ReturnItemName=\"true\" ReturnItemTime=\"true\" ReturnErrorText=\"true\" "
        L"ClientRequestHandle=\"c\"/>";

    // "<Items ItemName=..."/>" for every item and one unknown name.
    std::wstring ItemsOfEveryType(std::wstring_view extra = L"") const {
        std::wstring items;
        for (const std::wstring& name : m_names) {
            items += L"<Items ItemName=\"" + name + L"\" ClientItemHandle=\"h-" + name + L"\">" +
                     std::wstring(extra) + L"</Items>";
        }
        return items + L"<Items ItemName=\"nope\">" + std::wstring(extra) + L"</Items>";
    }
    std::wstring ItemIdsOfEveryType() const {
        std::wstring items;
        for (const std::wstring& name : m_names) {
            items += L"<ItemIDs ItemName=\"" + name + L"\"/>";
        }
        return items + L"<ItemIDs ItemName=\"nope\"/>";
    }

    std::vector<std::wstring> m_names;
};

}  // namespace torvik::web::testing
