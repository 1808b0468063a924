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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"
#include "platform/system/tick_count.h"
#include "web/soap/schema_values.h"

namespace torvik::web::soap {

// The namespaces of the messages.
inline constexpr std::wstring_view kSoapEnvelopeNamespace =
    L"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::wstring_view kSchemaInstanceNamespace =
    L"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::wstring_view kSchemaNamespace = L"http://www.w3.org/2001/XMLSchema";
inline constexpr std::wstring_view kXmlDaNamespace =
    L"http://opcfoundation.org/webservices/XMLDA/1.0/";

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
    std::optional<ValueContent> value;  // none: no Value element
    com::WORD quality = 0;              // the hub quality; bad until the value is filled in
    std::wstring valueTypeQualifier;    // left out when empty
    std::wstring itemName;
    std::wstring clientItemHandle;
    std::wstring timestamp;  // left out when empty
    std::wstring resultId;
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

// The QualityField of a hub quality word: its major quality with the sub-status the schema
// names ("badNotConnected", "uncertainEUExceeded", "goodLocalOverride"), the major quality
// alone for a sub-status it has no name for; the vendor byte is not looked at, and a major
// quality that is none of bad, uncertain and good counts as "bad".
std::wstring_view QualityFieldText(com::WORD hubQuality);
// The LimitField of a hub quality word: "none", "low", "high" or "constant".
std::wstring_view LimitFieldText(com::WORD hubQuality);

// The ValueTypeQualifier of an item result for variant type `type`: the type name ("VT_R4"),
// "Native" for a type the hub does not know. An array's qualifier is " | VT_ARRAY" appended
// in the bracket form, which the schema's QName does not allow; in the schema form the array
// type says it all and the qualifier is empty.
std::wstring ValueTypeQualifier(com::VARTYPE type, ArrayForm form);
// The same into `qualifier`, whose storage is reused.
void AssignValueTypeQualifier(std::wstring& qualifier, com::VARTYPE type, ArrayForm form);

// The message time form of `utc` in local time: "YYYY-MM-DDThh:mm:ss".
std::wstring MessageTimeText(com::FILETIME utc);

// Equality of two names ignoring ASCII letter case.
bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace torvik::web::soap
