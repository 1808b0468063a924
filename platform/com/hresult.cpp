/*
 * Turns a status code into readable text for diagnostics. A linear search through a constant table
 * finds the symbolic name, and a code without an entry falls through to hexadecimal, so the result
 * is never empty.
 */
#include "platform/com/hresult.h"

#include <cstdio>

namespace torvik::com {

std::string HresultName(HRESULT hr) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    // Entries match on the exact value, so success codes such as S_FALSE are named as well as
    // failures. A code that hresult.h defines but this table does not list, such as
    // DV_E_FORMATETC, is shown as hexadecimal.
    static constexpr Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_HANDLE, "E_HANDLE"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_S_NOTALLINTERFACES, "CO_S_NOTALLINTERFACES"},
        {RPC_S_SERVER_UNAVAILABLE_HR, "RPC_S_SERVER_UNAVAILABLE"},
        {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {OPC_E_INVALIDHANDLE, "OPC_E_INVALIDHANDLE"},
        {OPC_E_BADTYPE, "OPC_E_BADTYPE"},
        {OPC_E_PUBLIC, "OPC_E_PUBLIC"},
        {OPC_E_BADRIGHTS, "OPC_E_BADRIGHTS"},
        {OPC_E_UNKNOWNITEMID, "OPC_E_UNKNOWNITEMID"},
        {OPC_E_INVALIDITEMID, "OPC_E_INVALIDITEMID"},
        {OPC_E_INVALIDFILTER, "OPC_E_INVALIDFILTER"},
        {OPC_E_UNKNOWNPATH, "OPC_E_UNKNOWNPATH"},
        {OPC_E_RANGE, "OPC_E_RANGE"},
        {OPC_E_DUPLICATENAME, "OPC_E_DUPLICATENAME"},
        {OPC_S_UNSUPPORTEDRATE, "OPC_S_UNSUPPORTEDRATE"},
        {OPC_S_CLAMP, "OPC_S_CLAMP"},
        {OPC_S_INUSE, "OPC_S_INUSE"},
        {OPC_E_INVALIDCONFIGFILE, "OPC_E_INVALIDCONFIGFILE"},
        {OPC_E_NOTFOUND, "OPC_E_NOTFOUND"},
        {OPC_E_INVALID_PID, "OPC_E_INVALID_PID"},
    };
    for (const auto& e : kNames) {
        if (e.code == hr)
            return e.name;
    }
    // "0x" and eight digits take 10 characters, plus the terminator.
    char text[16];
    // HRESULT is signed while %X takes an unsigned value; the cast keeps the bit pattern, so
    // DV_E_FORMATETC prints as 0x80040064.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace torvik::com
