// File: platform/com/guid.h
//
// GUIDs (CLSIDs, IIDs, category ids) and their registry text form
// "{6B29FC40-CA47-1067-B31D-00DD010662DA}".
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

namespace torvik::com {

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
    friend auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::wstring GuidToString(const GUID& guid);

// Parses the braced form (case-insensitive hex digits); nothing for any other text.
std::optional<GUID> GuidFromString(std::wstring_view text);

// CLSIDFromString: S_OK, or CO_E_CLASSSTRING when the text is not a braced GUID.
[[nodiscard]] HRESULT CLSIDFromString(std::wstring_view text, CLSID* clsid);

}  // namespace torvik::com

template <>
struct std::hash<torvik::com::GUID> {
    std::size_t operator()(const torvik::com::GUID& g) const noexcept;
};
