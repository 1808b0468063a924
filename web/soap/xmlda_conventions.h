// File: web/soap/xmlda_conventions.h
//
// What every XML-DA operation of the hub shares: the request options, the reply header, one
// item result and the reply's error list, with the text rules of the messages (booleans,
// whole numbers, quality words, type names, times).
//
//   CVReplyBase header(clock, options.clientRequestHandle);
//   CVErrorList errors(options.returnErrorText);
//   CVItemValue result;
//   errors.AddItemFailure(result, L"tank.level", kErrorUnknownItemName);
//
// Everything here is plain data and stateless functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"
#include "platform/system/tick_count.h"

namespace torvik::web::soap {

// The namespaces of the messages.
inline constexpr std::wstring_view kSoapEnvelopeNamespace =
    L"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::wstring_view kSchemaInstanceNamespace =
    L"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::wstring_view kSchemaNamespace = L"http://www.w3.org/2001/XMLSchema";
inline constexpr std::wstring_view kXmlDaNamespace =
    L"http://opcfoundation.org/webservices/XMLDA/1.0/";

// Quality codes of an item result.
inline constexpr std::int32_t kQualityCodeBad = 0;
inline constexpr std::int32_t kQualityCodeUncertain = 9;
inline constexpr std::int32_t kQualityCodeGood = 14;

// The hub qualities that are not "bad": exactly these words, no sub-status, no limit.
inline constexpr com::WORD kHubQualityGood = 0xC0;
inline constexpr com::WORD kHubQualityUncertain = 0x40;

// An error the hub reports, with the text sent when the request asks for error texts.
struct XmlDaError {
    std::wstring_view id;
    std::wstring_view text;
};

// Unknown item name; the text has always carried the tab run of the message's source layout,
// which clients compare against.
inline constexpr XmlDaError kErrorUnknownItemName = {
    L"E_UNKNOWNITEMNAME",
    L"The item ID is not defined in the server address space \t\t\t\t\t\t\t\t\t\t  or no longer "
    L"exists in the server address space"};
// The same as reported by a subscription poll, with two tabs more.
inline constexpr XmlDaError kErrorUnknownItemNamePoll = {
    L"E_UNKNOWNITEMNAME",
    L"The item ID is not defined in the server address space \t\t\t\t\t\t\t\t\t\t\t\t  or no "
    L"longer exists in the server address space"};
inline constexpr XmlDaError kErrorInvalidContinuationPoint = {
    L"OPC_E_INVALIDCONTINUATIONPOINT", L"The continuation point is not valid."};
// A request the service refuses because it would pass one of its limits.
inline constexpr XmlDaError kErrorOutOfMemory = {
    L"E_OUTOFMEMORY", L"The server does not have enough resources to complete the request."};
// Result ID of a property the hub does not know; never an error-list entry.
inline constexpr std::wstring_view kResultInvalidPropertyId = L"E_INVALIDPID";

// The Options element of a request. Flags false and texts empty until read.
struct CVRequestOptions {
    bool returnErrorText = false;
    bool returnDiagnosticInfo = false;  // read only: no diagnostic text is written
    bool returnItemTime = false;
    bool returnItemPath = false;  // read only: item paths are never written in item results
    bool returnItemName = false;
    std::wstring requestDeadline;  // read only
    std::wstring clientRequestHandle;
    std::wstring localeId;  // read only
};

// The reply header, written as the attributes of the "<Operation>Result" element.
struct CVReplyBase {
    // Receive and reply time are the local time `now` (UTC) in the message time form.
    CVReplyBase(com::FILETIME now, std::wstring clientRequestHandle);

    std::wstring receiveTime;
    std::wstring replyTime;
    std::wstring clientRequestHandle;
    std::wstring revisedLocale = L"en-us";
    std::int32_t serverState = 0;
};

// One item result.
struct CVItemValue {
    std::wstring value;
    std::int32_t qualityCode = kQualityCodeBad;
    std::wstring valueTypeQualifier;
    std::wstring itemName;
    std::wstring clientItemHandle;
    std::wstring timestamp;
    std::wstring resultId;
    std::wstring type;  // the xsi:type of the value
};

// One entry of a reply's error list.
struct CVOpcError {
    std::wstring text;  // only when the request asked for error texts
    std::wstring id;
};

// A reply's error list: each ID at most once (compared ignoring case), in order of creation.
class CVErrorList {
public:
    explicit CVErrorList(bool returnErrorText) : m_returnErrorText(returnErrorText) {}

    // Makes sure the list holds `error`'s ID.
    void Add(const XmlDaError& error);
    // Marks `result` failed for `itemName` with `error` and adds the error to the list.
    void AddItemFailure(CVItemValue& result, std::wstring_view itemName, const XmlDaError& error);

    const std::vector<CVOpcError>& Entries() const { return m_entries; }

private:
    bool m_returnErrorText;
    std::vector<CVOpcError> m_entries;
};

// Whether an attribute text counts as true: only "true" in any letter case.
bool ReadBoolean(std::wstring_view text);

// A whole number of a request: leading blanks, a sign, then the digits up to the first other
// character, as a signed 32-bit number (out of range saturates); 0 without leading digits.
std::int32_t ReadWholeNumber(std::wstring_view text);

// The quality code of a hub quality word.
std::int32_t QualityCode(com::WORD hubQuality);
// The QualityField text of a quality code: "good", "uncertain", else "bad".
std::wstring_view QualityFieldText(std::int32_t qualityCode);
// The quality text of a hub quality word, as properties carry it.
std::wstring_view QualityFieldTextOf(com::WORD hubQuality);

// The ValueTypeQualifier and xsi:type of an item result for variant type `type`: the type name
// (" | VT_ARRAY" appended for arrays) and the element type's schema type; "Native" and an
// empty schema type for a type the hub does not know.
void ItemValueTypeNames(com::VARTYPE type, std::wstring& qualifier, std::wstring& schemaType);

// The message time form of `utc` in local time: "YYYY-MM-DDThh:mm:ss".
std::wstring MessageTimeText(com::FILETIME utc);

// Equality of two names ignoring ASCII letter case.
bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace torvik::web::soap
