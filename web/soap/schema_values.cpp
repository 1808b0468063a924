/*
 * Turns a VARIANT into the type name and text, or list of entries, that go into an XML-DA Value.
 * ValueContentOf is the main entry: it rejects what cannot be sent, passes arrays in schema form
 * to SchemaArrayContent and handles the rest as a single text. SchemaTypeName supplies the type
 * name for both routes, so the name and the content follow the same ArrayForm. An empty optional
 * means that there is no value to send.
 */
#include "web/soap/schema_values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>

#include "app/data_types.h"
#include "app/event_log.h"
#include "app/values.h"
#include "platform/com/safearray.h"

namespace torvik::web::soap {
namespace {

constexpr std::wstring_view kBase64Type = L"xsd:base64Binary";
constexpr std::wstring_view kBase64Digits =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Looks only at the element type and ignores the array flag, so callers check VT_ARRAY themselves.
bool IsTextArrayType(com::VARTYPE type) {
    switch (type & com::VT_TYPEMASK) {
        case com::VT_UI1:
        case com::VT_I1:
        case com::VT_UI2:
        case com::VT_I2:
        case com::VT_UI4:
        case com::VT_I4:
        case com::VT_R4:
        case com::VT_R8:
            return true;
        default:
            return false;
    }
}

// The scalar schema type of `base` in `column`, "xsd:..." or empty.
std::wstring BaseSchemaName(com::VARTYPE base, TypeColumn column) {
    // The two columns come from different lookups, so the same base type may be named differently
    // in a property and in an item result.
    if (column == TypeColumn::kProperty) {
        return std::wstring(app::DataTypeSchemaName(base));
    }
    std::wstring typeName;
    std::wstring schemaName;
    app::DataTypeTypeNames(base, &typeName, &schemaName);
    return schemaName;
}

// "xsd:unsignedShort" -> "unsignedShort".
std::wstring_view LocalName(std::wstring_view schemaName) {
    const std::size_t colon = schemaName.find(L':');
    return colon == std::wstring_view::npos ? schemaName : schemaName.substr(colon + 1);
}

// "unsignedShort" -> "ArrayOfUnsignedShort".
std::wstring ArrayTypeName(std::wstring_view entryName) {
    std::wstring name = L"ArrayOf";
    name += entryName;
    // Index 7 is the first character after "ArrayOf".
    name[7] = static_cast<wchar_t>(std::towupper(name[7]));
    return name;
}

// Copying the bytes avoids reading through a cast pointer, which would need correct alignment and
// break the aliasing rules. The caller must guarantee sizeof(T) readable bytes.
template <class T>
T ReadEntry(const std::byte* entry) {
    T value;
    std::memcpy(&value, entry, sizeof(T));
    return value;
}

// The default case reads eight bytes as a double, so `base` must be one of the types accepted by
// IsTextArrayType. VT_UI1 must not get here; SchemaArrayContent sends it as Base64 first.
std::wstring EntryText(com::VARTYPE base, const std::byte* entry) {
    switch (base) {
        case com::VT_I1:
            return std::to_wstring(ReadEntry<std::int8_t>(entry));
        case com::VT_UI2:
            return std::to_wstring(ReadEntry<std::uint16_t>(entry));
        case com::VT_I2:
            return std::to_wstring(ReadEntry<std::int16_t>(entry));
        case com::VT_UI4:
            return std::to_wstring(ReadEntry<std::uint32_t>(entry));
        case com::VT_I4:
            return std::to_wstring(ReadEntry<std::int32_t>(entry));
        case com::VT_R4:
            return SchemaFloatText(ReadEntry<float>(entry));
        default:
            return SchemaDoubleText(ReadEntry<double>(entry));
    }
}

std::wstring Base64(const std::byte* data, std::size_t size) {
    std::wstring text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes at the end count as zero, so that the group always has 24 bits to cut
            // into four digits.
            group = group << 8 | (k < n ? std::to_integer<std::uint32_t>(data[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of n bytes needs n + 1 digits and "=" for the rest. The single byte 0x4D
            // gives the group 0x4D0000, whose first two digits are 19 and 16, hence "TQ==".
            text += k <= n ? kBase64Digits[group >> (18 - 6 * k) & 0x3F] : L'=';
        }
    }
    return text;
}

// The entries of an array of the eight array types in schema form; nullopt without data.
std::optional<ValueContent> SchemaArrayContent(const com::VARIANT& value, std::wstring_view itemId,
                                               TypeColumn column) {
    const com::SAFEARRAY* array = value.parray;
    const std::size_t count = com::SafeArrayElementCount(array);
    // An array with no elements may have a null data pointer and still counts as a value; it gives
    // a type with no entries, or empty text for bytes.
    if (array == nullptr || array->cDims == 0 || (count > 0 && array->pvData == nullptr)) {
        app::LogEvent(app::kMessageInvalidArrayData, itemId);
        return std::nullopt;
    }
    const com::VARTYPE base = value.vt & com::VT_TYPEMASK;
    // Entries are read at the declared type's size; a descriptor that disagrees is not ours
    // to walk.
    if (array->cbElements != com::SafeArrayElementSize(base)) {
        return std::nullopt;
    }
    const auto* entry = static_cast<const std::byte*>(array->pvData);
    ValueContent content;
    // Bytes travel as one Base64 text, so `entries` and `entryName` stay unset.
    if (base == com::VT_UI1) {
        content.type = kBase64Type;
        content.text = Base64(entry, count);
        return content;
    }
    content.type = SchemaTypeName(value.vt, ArrayForm::kSchemaTypes, column);
    // The entries carry the plain element name beside the array's own: a base named
    // "xsd:unsignedShort" gives entries "unsignedShort" within "ArrayOfUnsignedShort".
    content.entryName = LocalName(BaseSchemaName(base, column));
    content.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i, entry += array->cbElements) {
        content.entries.push_back(EntryText(base, entry));
    }
    return content;
}

std::optional<std::wstring> SchemaScalarText(const com::VARIANT& value) {
    switch (value.vt) {
        case com::VT_R4:
            return SchemaFloatText(value.fltVal);
        case com::VT_R8:
            return SchemaDoubleText(value.dblVal);
        default:
            return std::nullopt;  // the display text is the schema's form
    }
}

// Not-a-number and infinity are handled first because std::to_chars spells them differently from
// XML Schema. For other values it writes the shortest digits that read back to the same T, with
// "." as the decimal point in every locale.
template <class T>
std::wstring ShortestText(T value) {
    if (std::isnan(value)) {
        return L"NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? L"-INF" : L"INF";
    }
    // The shortest form of a float or double fits well within 64 characters, so the result's error
    // code needs no check.
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::wstring(buffer, written.ptr);
}

}  // namespace

ValueContent ScalarContent(std::wstring_view type, std::wstring text) {
    ValueContent content;
    content.type = type;
    content.text = std::move(text);
    return content;
}

std::wstring SchemaDoubleText(double value) {
    return ShortestText(value);
}

// Kept apart from the double version because the shortest text depends on the type: 0.1f gives
// "0.1", but widened to double first it would give "0.10000000149011612".
std::wstring SchemaFloatText(float value) {
    return ShortestText(value);
}

std::wstring SchemaTypeName(com::VARTYPE type, ArrayForm form, TypeColumn column) {
    const com::VARTYPE base = type & com::VT_TYPEMASK;
    const bool isArray = (type & com::VT_ARRAY) != 0;
    // In bracket form an array is named by its element type alone, because its entries are sent as
    // one text.
    if (!isArray || form == ArrayForm::kBracketText) {
        return BaseSchemaName(base, column);
    }
    if (!IsTextArrayType(type)) {
        return {};
    }
    if (base == com::VT_UI1) {
        return std::wstring(kBase64Type);
    }
    return ArrayTypeName(LocalName(BaseSchemaName(base, column)));
}

std::optional<ValueContent> ValueContentOf(const com::VARIANT& value, std::wstring_view itemId,
                                           bool accepted, ArrayForm form, TypeColumn column) {
    if (!accepted || value.vt == com::VT_EMPTY) {
        return std::nullopt;
    }
    const bool isArray = (value.vt & com::VT_ARRAY) != 0;
    // Applies to both forms. SchemaTypeName alone would not stop such an array in bracket form,
    // since it returns the element's name there.
    if (isArray && !IsTextArrayType(value.vt)) {
        return std::nullopt;
    }
    if (isArray && form == ArrayForm::kSchemaTypes) {
        return SchemaArrayContent(value, itemId, column);
    }
    ValueContent content;
    content.type = SchemaTypeName(value.vt, form, column);
    if (content.type.empty()) {
        return std::nullopt;  // a type without a text
    }
    // Arrays in schema form have already returned, so this covers scalars only. Floating-point
    // values get the schema spelling; other types, and everything in bracket form, fall back to
    // the display text.
    const std::optional<std::wstring> schemaText =
        form == ArrayForm::kSchemaTypes ? SchemaScalarText(value) : std::nullopt;
    content.text = schemaText ? *schemaText : app::ItemValueText(value, itemId, accepted);
    return content;
}

}  // namespace torvik::web::soap
