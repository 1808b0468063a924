// File: tests/ui/record_bytes.h
//
// Clipboard record bytes written out by hand, field by field, as the layout gives them, so
// that tests compare the program's blocks with an oracle of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvik::test {

// Little-endian integers.
inline std::string U32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}
inline std::string U16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// A text: its count of UTF-16 units, then the units.
inline std::string Text(std::u16string_view units) {
    std::string bytes = U32(static_cast<std::uint32_t>(units.size()));
    for (char16_t unit : units)
        bytes += U16(unit);
    return bytes;
}
// One item record.
inline std::string ItemBytes(std::u16string_view accessPath, std::u16string_view itemId,
                             std::uint32_t active, std::uint16_t dataType,
                             std::uint32_t accessRights, std::uint32_t reserved,
                             std::u16string_view description) {
    return Text(accessPath) + Text(itemId) + U32(active) + U16(dataType) + U32(accessRights) +
           U32(reserved) + Text(description);
}

}  // namespace torvik::test
