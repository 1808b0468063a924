// File: platform/com/hresult.h
//
// HRESULT status codes as the component object model defines them: a 32-bit value whose
// sign bit marks failure. The numeric values are the published ones, so that texts such as
// "(HR = 80004005)" in the event log read exactly as on any other OPC system.
#pragma once

#include <cstdint>
#include <string>

namespace torvik::com {

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Builds a code from its parts: severity bit, facility, code.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}

// The HRESULT of a Win32 error number (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long error) {
    return error == 0 ? 0 : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

constexpr HRESULT hr(std::uint32_t value) {
    return static_cast<HRESULT>(value);
}

// Generic codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002u);
inline constexpr HRESULT E_POINTER = hr(0x80004003u);
inline constexpr HRESULT E_ABORT = hr(0x80004004u);
inline constexpr HRESULT E_FAIL = hr(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005u);
inline constexpr HRESULT E_HANDLE = hr(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057u);

// Activation and class registry.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150u);
inline constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0u);
inline constexpr HRESULT CO_S_NOTALLINTERFACES = hr(0x00080012u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hr(0x80080005u);
// What DCOM answers when the remote machine cannot be reached.
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = hr(0x800706BAu);
inline constexpr HRESULT RPC_E_DISCONNECTED = hr(0x80010108u);
inline constexpr HRESULT RPC_E_SERVERFAULT = hr(0x80010105u);

// Connection points.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hr(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hr(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr(0x80040202u);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = hr(0x80040203u);

// Data objects and advise sinks.
inline constexpr HRESULT DV_E_FORMATETC = hr(0x80040064u);
inline constexpr HRESULT DV_E_TYMED = hr(0x80040069u);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = hr(0x80040003u);
inline constexpr HRESULT OLE_E_NOCONNECTION = hr(0x80040004u);

// Automation: variant conversion and arrays.
inline constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000Au);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005u);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000Du);

// Storage and files.
inline constexpr HRESULT STG_E_FILENOTFOUND = hr(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = hr(0x80030005u);

// OPC Data Access (published values).
inline constexpr HRESULT OPC_E_INVALIDHANDLE = hr(0xC0040001u);
inline constexpr HRESULT OPC_E_BADTYPE = hr(0xC0040004u);
inline constexpr HRESULT OPC_E_PUBLIC = hr(0xC0040005u);
inline constexpr HRESULT OPC_E_BADRIGHTS = hr(0xC0040006u);
inline constexpr HRESULT OPC_E_UNKNOWNITEMID = hr(0xC0040007u);
inline constexpr HRESULT OPC_E_INVALIDITEMID = hr(0xC0040008u);
inline constexpr HRESULT OPC_E_INVALIDFILTER = hr(0xC0040009u);
inline constexpr HRESULT OPC_E_UNKNOWNPATH = hr(0xC004000Au);
inline constexpr HRESULT OPC_E_RANGE = hr(0xC004000Bu);
inline constexpr HRESULT OPC_E_DUPLICATENAME = hr(0xC004000Cu);
inline constexpr HRESULT OPC_S_UNSUPPORTEDRATE = hr(0x0004000Du);
inline constexpr HRESULT OPC_S_CLAMP = hr(0x0004000Eu);
inline constexpr HRESULT OPC_S_INUSE = hr(0x0004000Fu);
inline constexpr HRESULT OPC_E_INVALIDCONFIGFILE = hr(0xC0040010u);
inline constexpr HRESULT OPC_E_NOTFOUND = hr(0xC0040011u);
inline constexpr HRESULT OPC_E_INVALID_PID = hr(0xC0040203u);

// Returns the symbolic name of a known code ("E_FAIL"), else its hexadecimal text
// ("0x80001234"), for diagnostics.
std::string HresultName(HRESULT hr);

}  // namespace torvik::com

// Returns from the calling function with the code when `expr` fails.
#define TORVIK_RETURN_IF_FAILED(expr)                     \
    do {                                                  \
        const ::torvik::com::HRESULT torvik_hr_ = (expr); \
        if (::torvik::com::FAILED(torvik_hr_))            \
            return torvik_hr_;                            \
    } while (0)
