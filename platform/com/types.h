// File: platform/com/types.h
//
// The fixed-width integer names and small structures that the OPC and automation
// interfaces are declared with. Wide characters are the platform's wchar_t (UTF-32 on
// Linux); text crosses process and file boundaries only through platform/text conversions.
#pragma once

#include <cstdint>

namespace torvik::com {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using INT = int;
using UINT = unsigned int;
using BOOL = std::int32_t;  // 0 is false, anything else true
using LCID = DWORD;
using OLECHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using VARIANT_BOOL = std::int16_t;
using DATE = double;  // days since 1899-12-30, fraction is the time of day
using SCODE = std::int32_t;
using VARTYPE = std::uint16_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// A calendar date and time split in fields (month 1-12, day of week 0 = Sunday).
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// A 64-bit fixed-point currency value scaled by 10000.
union CY {
    struct {
        std::uint32_t Lo;
        std::int32_t Hi;
    } parts;
    std::int64_t int64;
};

inline constexpr std::uint64_t FileTimeToUInt64(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline constexpr FILETIME FileTimeFromUInt64(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

}  // namespace torvik::com
