#include "web/soap/xmlda_conventions.h"

#include <algorithm>
#include <cwctype>
#include <limits>

#include "app/data_types.h"
#include "app/values.h"

namespace torvik::web::soap {

CVReplyBase::CVReplyBase(com::FILETIME now, std::wstring handle)
    : receiveTime(MessageTimeText(now)),
      replyTime(receiveTime),
      clientRequestHandle(std::move(handle)) {}

void CVErrorList::Add(const XmlDaError& error) {
    for (const CVOpcError& entry : m_entries) {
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
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        magnitude = std::min(magnitude * 10 + (text[pos] - L'0'), kLimit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t QualityCode(com::WORD hubQuality) {
    if (hubQuality == kHubQualityGood) {
        return kQualityCodeGood;
    }
    if (hubQuality == kHubQualityUncertain) {
        return kQualityCodeUncertain;
    }
    return kQualityCodeBad;
}

std::wstring_view QualityFieldText(std::int32_t qualityCode) {
    switch (qualityCode) {
        case kQualityCodeGood:
            return L"good";
        case kQualityCodeUncertain:
            return L"uncertain";
        default:
            return L"bad";
    }
}

std::wstring_view QualityFieldTextOf(com::WORD hubQuality) {
    return QualityFieldText(QualityCode(hubQuality));
}

void ItemValueTypeNames(com::VARTYPE type, std::wstring& qualifier, std::wstring& schemaType) {
    schemaType.clear();
    app::DataTypeTypeNames(type, &qualifier, &schemaType);
}

std::wstring MessageTimeText(com::FILETIME utc) {
    return app::TimestampText(utc, true);
}

bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace torvik::web::soap
