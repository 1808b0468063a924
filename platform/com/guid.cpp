/*
 * Converts GUIDs to and from their braced text and hashes them for unordered containers. Parsing
 * checks the fixed layout first and then reads each hex group by position, so a text is either
 * parsed whole or rejected. CLSIDFromString wraps the same parser and turns an empty result into
 * an HRESULT.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace torvik::com {

std::wstring GuidToString(const GUID& g) {
    // Room for the 38 characters of the text and its terminator.
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

// Reads `digits` hex digits at `pos`; false on any other character.
bool ReadHex(std::wstring_view text, std::size_t pos, int digits, std::uint32_t* out) {
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        const wchar_t c = text[pos + i];
        int v;
        if (c >= L'0' && c <= L'9') {
            v = c - L'0';
        } else if (c >= L'a' && c <= L'f') {
            v = c - L'a' + 10;
        } else if (c >= L'A' && c <= L'F') {
            v = c - L'A' + 10;
        } else {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31. Eight
        // digits fill the 32 bits exactly.
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    *out = value;
    return true;
}

}  // namespace

std::optional<GUID> GuidFromString(std::wstring_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    constexpr std::size_t kLength = 38;
    // The length test must come first: it keeps the fixed indexes here and in ReadHex inside the
    // text.
    if (text.size() != kLength || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
        return std::nullopt;
    }
    GUID g;
    std::uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &v))
        return std::nullopt;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, &v))
        return std::nullopt;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, &v))
        return std::nullopt;
    g.Data3 = static_cast<WORD>(v);
    // Positions step by two except from 22 to 25, which skips the dash at 24.
    constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, &v))
            return std::nullopt;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    return g;
}

HRESULT CLSIDFromString(std::wstring_view text, CLSID* clsid) {
    if (clsid == nullptr)
        return E_POINTER;
    const auto parsed = GuidFromString(text);
    // The caller's CLSID keeps its old value when the text is rejected.
    if (!parsed)
        return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

}  // namespace torvik::com

std::size_t std::hash<torvik::com::GUID>::operator()(const torvik::com::GUID& g) const noexcept {
    // Every field that equality compares goes in, and unsigned overflow simply wraps.
    std::size_t h = g.Data1;
    h = h * 31 + g.Data2;
    h = h * 31 + g.Data3;
    for (auto b : g.Data4)
        h = h * 31 + b;
    return h;
}
