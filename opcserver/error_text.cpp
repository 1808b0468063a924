/*
 * Turns a result code into an English sentence by looking it up in a fixed table, and gives
 * nothing for a code the table does not hold.
 */
#include "opcserver/error_text.h"

#include <array>
#include <utility>

namespace torvik::opcserver {

using namespace com;

std::optional<std::wstring> ErrorText(HRESULT code) {
    // The size must be kept in step with the rows: one row too many does not compile, while one
    // too few leaves an entry with code 0 and a null text at the end.
    static constexpr std::array<std::pair<HRESULT, const wchar_t*>, 23> kTexts{{
        {S_OK, L"The operation completed successfully."},
        {S_FALSE, L"The operation succeeded for some of the items only."},
        {E_FAIL, L"Unspecified error."},
        {E_INVALIDARG, L"The parameter is incorrect."},
        {E_OUTOFMEMORY, L"Not enough memory is available to complete the operation."},
        {E_NOINTERFACE, L"No such interface is supported."},
        {E_NOTIMPL, L"The operation is not implemented."},
        {CONNECT_E_NOCONNECTION, L"The client has no callback connection for this operation."},
        {OPC_E_INVALIDHANDLE, L"The value of the handle is invalid."},
        {OPC_E_BADTYPE,
         L"The server cannot convert the data between the requested data type and the "
         L"canonical data type."},
        {OPC_E_PUBLIC, L"The requested operation cannot be done on a public group."},
        {OPC_E_BADRIGHTS, L"The item's access rights do not allow the operation."},
        {OPC_E_UNKNOWNITEMID, L"The item is not available in the server address space."},
        {OPC_E_INVALIDITEMID, L"The item definition does not conform to the server's syntax."},
        {OPC_E_INVALIDFILTER, L"The filter string is not valid."},
        {OPC_E_UNKNOWNPATH, L"The item's access path is not known to the server."},
        {OPC_E_RANGE, L"The value is out of range."},
        {OPC_E_DUPLICATENAME, L"Duplicate name not allowed."},
        {OPC_S_UNSUPPORTEDRATE,
         L"The server does not support the requested rate but will use the closest available "
         L"rate."},
        {OPC_S_CLAMP, L"A value passed to write was accepted but the output was clamped."},
        {OPC_S_INUSE,
         L"The operation cannot be completed because the object still has references."},
        {OPC_E_NOTFOUND, L"The server could not locate the requested object."},
        {OPC_E_INVALID_PID, L"The specified property ID is not valid for the item."},
    }};
    // The whole code must be equal, severity and facility included. If a code were listed twice,
    // the first row would win. The text is copied into a new string, so the caller owns what it
    // gets.
    for (const auto& [known, text] : kTexts)
        if (known == code)
            return std::wstring(text);
    // Nothing, not an empty text, so the caller can tell an unknown code from a known one.
    return std::nullopt;
}

}  // namespace torvik::opcserver
