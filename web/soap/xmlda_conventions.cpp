/*
 * Turns request texts into booleans and numbers, turns hub qualities, variant types and times into
 * the words of the messages, and gathers the errors of a reply. Browse and GetProperties read
 * their options with these functions and fill a CVErrorList while they look items up;
 * CVReplyWriter then writes the list and calls the quality functions for each result. The
 * functions keep no state between calls. The error list is the one object here that grows, and it
 * relies on the name comparison to keep its IDs unique.
 */
#include "web/soap/xmlda_conventions.h"

#include <algorithm>
#include <cwctype>
#include <limits>

#include "app/data_types.h"
#include "app/values.h"

namespace torvik::web::soap {

using namespace std::string_view_literals;

// The reply time copies the receive time, so both texts are equal. This relies on receiveTime
// being declared before replyTime, since members are initialized in declaration order.
CVReplyBase::CVReplyBase(com::FILETIME now, std::wstring handle)
    : receiveTime(MessageTimeText(now)),
      replyTime(receiveTime),
      clientRequestHandle(std::move(handle)) {}

void CVErrorList::Add(const XmlDaError& error) {
    for (const CVOpcError& entry : m_entries) {
        // The first error with an ID decides the text. kErrorUnknownItemName and
        // kErrorUnknownItemNamePoll share an ID, so whichever is added second is dropped.
        if (NamesEqualIgnoringCase(entry.id, error.id)) {
            return;
        }
    }
    m_entries.push_back(
        {m_returnErrorText ? std::wstring(error.text) : std::wstring(), std::wstring(error.id)});
}

void CVErrorList::AddItemFailure(CVItemValue& result, std::wstring_view itemName,
                                 const XmlDaError& error) {
    result.itemName = itemName;
    result.resultId = error.id;
    Add(error);
}

bool ReadBoolean(std::wstring_view text) {
    return NamesEqualIgnoringCase(text, L"true");
}

std::int32_t ReadWholeNumber(std::wstring_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    // One more than the largest 32-bit value, so that "-2147483648" keeps its full magnitude; the
    // clamp below brings a positive 2147483648 down to 2147483647.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        // Capping after every digit keeps the next multiplication by ten far inside 64 bits,
        // however many digits the text has.
        magnitude = std::min(magnitude * 10 + (text[pos] - L'0'), kLimit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::wstring_view QualityFieldText(com::WORD hubQuality) {
    // The mask drops the two limit bits and the vendor byte. 0x55 becomes 0x54 and gives
    // "uncertainEUExceeded"; 0x5C has no name here, so the second switch reduces it to 0x40 and
    // gives "uncertain".
    switch (hubQuality & 0xFC) {
        case 0x04:
            return L"badConfigurationError"sv;
        case 0x08:
            return L"badNotConnected"sv;
        case 0x0C:
            return L"badDeviceFailure"sv;
        case 0x10:
            return L"badSensorFailure"sv;
        case 0x14:
            return L"badLastKnownValue"sv;
        case 0x18:
            return L"badCommFailure"sv;
        case 0x1C:
            return L"badOutOfService"sv;
        case 0x20:
            return L"badWaitingForInitialData"sv;
        case 0x44:
            return L"uncertainLastUsableValue"sv;
        case 0x50:
            return L"uncertainSensorNotAccurate"sv;
        case 0x54:
            return L"uncertainEUExceeded"sv;
        case 0x58:
            return L"uncertainSubNormal"sv;
        case 0xD8:
            return L"goodLocalOverride"sv;
        default:
            break;
    }
    switch (hubQuality & 0xC0) {
        case 0x40:
            return L"uncertain"sv;
        case 0xC0:
            return L"good"sv;
        default:
            return L"bad"sv;
    }
}

std::wstring_view LimitFieldText(com::WORD hubQuality) {
    switch (hubQuality & 0x03) {
        case 0x01:
            return L"low"sv;
        case 0x02:
            return L"high"sv;
        case 0x03:
            return L"constant"sv;
        default:
            return L"none"sv;
    }
}

std::wstring ValueTypeQualifier(com::VARTYPE type, ArrayForm form) {
    std::wstring qualifier;
    AssignValueTypeQualifier(qualifier, type, form);
    return qualifier;
}

void AssignValueTypeQualifier(std::wstring& qualifier, com::VARTYPE type, ArrayForm form) {
    if ((type & com::VT_ARRAY) != 0 && form == ArrayForm::kSchemaTypes) {
        // The string may still hold the qualifier of an earlier result, so it has to be emptied.
        qualifier.clear();
        return;
    }
    app::DataTypeTypeNames(type, &qualifier, nullptr);
}

std::wstring MessageTimeText(com::FILETIME utc) {
    return app::TimestampText(utc, true);
}

bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Letters outside A to Z must match exactly, and the result does not depend on the locale.
        const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace torvik::web::soap
