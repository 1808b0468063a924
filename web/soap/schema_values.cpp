/*
 * Converts VARIANT values into the schema type names and texts that the replies carry.
 * AssignValueContent decides the path: arrays in schema form are built entry by entry in
 * SchemaArrayContent, while scalars and bracket-text arrays are written into the caller's content
 * in place. ValueContentOf wraps it for callers without a content to reuse. Type names come from
 * AssignSchemaTypeName on both paths, except that byte arrays become one base64 text.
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

// Looks at the base type only, since the mask removes VT_ARRAY; callers test that flag themselves.
// A type added here also needs a case in EntryText, whose default reads a double.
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
std::wstring_view BaseSchemaName(com::VARTYPE base, TypeColumn column) {
    return column == TypeColumn::kProperty ? app::DataTypeSchemaName(base)
                                           : app::DataTypeReadSchemaName(base);
}

// "unsignedShort" -> "ArrayOfUnsignedShort".
void AssignArrayTypeName(std::wstring& name, std::wstring_view entryName) {
    name = L"ArrayOf";
    name += entryName;
    // "ArrayOf" has seven characters, so index 7 is the first letter of the entry name.
    name[7] = static_cast<wchar_t>(std::towupper(name[7]));
}

// The type name that describes values of `type` in `form` into `name`; empty for none.
void AssignSchemaTypeName(std::wstring& name, com::VARTYPE type, ArrayForm form,
                          TypeColumn column) {
    const com::VARTYPE base = type & com::VT_TYPEMASK;
    const bool isArray = (type & com::VT_ARRAY) != 0;
    // Bracket text sends an array as one string, so it is named by its element type just like a
    // scalar.
    if (!isArray || form == ArrayForm::kBracketText) {
        name = BaseSchemaName(base, column);
    } else if (!IsTextArrayType(type)) {
        // The empty name tells callers that such an array has no schema form.
        name.clear();
    } else if (base == com::VT_UI1) {
        name = kBase64Type;
    } else {
        AssignArrayTypeName(name, LocalName(BaseSchemaName(base, column)));
    }
}

template <class T>
T ReadEntry(const std::byte* entry) {
    T value;
    // Copying the bytes avoids reading through a pointer of another type, whatever the entry's
    // alignment.
    std::memcpy(&value, entry, sizeof(T));
    return value;
}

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
        // Only VT_R8 gets here: IsTextArrayType admits no other types, and VT_UI1 arrays have gone
        // to Base64 before.
        default:
            return SchemaDoubleText(ReadEntry<double>(entry));
    }
}

std::wstring Base64(const std::byte* data, std::size_t size) {
    std::wstring text;
    // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes of the last group count as zero, so the shifts below stay the same for
            // a short group.
            group = group << 8 | (k < n ? std::to_integer<std::uint32_t>(data[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 digits and "=" pads the rest. The single byte 0x4D makes the
            // group 0x4D0000, whose first two digits are 19 and 16, giving "TQ==".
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
    // A null data pointer is accepted for an array without elements, which then gives an empty
    // content rather than none.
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
    if (base == com::VT_UI1) {
        content.type = kBase64Type;
        content.text = Base64(entry, count);
        return content;
    }
    AssignSchemaTypeName(content.type, value.vt, ArrayForm::kSchemaTypes, column);
    content.entryName = LocalName(BaseSchemaName(base, column));
    content.entries.reserve(count);
    // Steps by cbElements, which the check above has made equal to the size EntryText expects for
    // this base type.
    for (std::size_t i = 0; i < count; ++i, entry += array->cbElements) {
        content.entries.push_back(EntryText(base, entry));
    }
    return content;
}

template <class T>
void AppendShortestText(std::wstring& out, T value) {
    // to_chars would write "nan" and "inf", but XML schema spells these NaN, INF and -INF.
    if (std::isnan(value)) {
        out += L"NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? L"-INF" : L"INF";
    } else {
        char buffer[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same T.
        // This is why float has its own instantiation: 0.1f gives "0.1", but widened to double
        // first it would give "0.10000000149011612". The longest such text is far below 64
        // characters.
        const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, written.ptr);
    }
}

// Appends the schema text of a scalar whose display text is not the schema's form; false
// for the others.
bool AppendSchemaScalarText(std::wstring& out, const com::VARIANT& value) {
    switch (value.vt) {
        case com::VT_R4:
            AppendShortestText(out, value.fltVal);
            return true;
        case com::VT_R8:
            AppendShortestText(out, value.dblVal);
            return true;
        default:
            return false;
    }
}

}  // namespace

// The result views the argument's characters, so it is valid only as long as they are.
std::wstring_view LocalName(std::wstring_view qualifiedName) {
    const std::size_t colon = qualifiedName.find(L':');
    return colon == std::wstring_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

ValueContent ScalarContent(std::wstring_view type, std::wstring text) {
    ValueContent content;
    content.type = type;
    content.text = std::move(text);
    return content;
}

std::wstring SchemaDoubleText(double value) {
    std::wstring text;
    AppendShortestText(text, value);
    return text;
}

std::wstring SchemaFloatText(float value) {
    std::wstring text;
    AppendShortestText(text, value);
    return text;
}

std::wstring SchemaTypeName(com::VARTYPE type, ArrayForm form, TypeColumn column) {
    std::wstring name;
    AssignSchemaTypeName(name, type, form, column);
    return name;
}

std::optional<ValueContent> ValueContentOf(const com::VARIANT& value, std::wstring_view itemId,
                                           bool accepted, ArrayForm form, TypeColumn column) {
    ValueContent content;
    if (!AssignValueContent(content, value, itemId, accepted, form, column)) {
        return std::nullopt;
    }
    return content;
}

// On false, content may be untouched or have only its type changed, so a caller reusing one must
// discard it then, as FillItemResult does by resetting the value.
bool AssignValueContent(ValueContent& content, const com::VARIANT& value, std::wstring_view itemId,
                        bool accepted, ArrayForm form, TypeColumn column) {
    if (!accepted || value.vt == com::VT_EMPTY) {
        return false;
    }
    const bool isArray = (value.vt & com::VT_ARRAY) != 0;
    if (isArray && !IsTextArrayType(value.vt)) {
        return false;
    }
    if (isArray && form == ArrayForm::kSchemaTypes) {
        std::optional<ValueContent> array = SchemaArrayContent(value, itemId, column);
        // Moved over only on success; the new content replaces all fields, so nothing of an
        // earlier value stays behind.
        if (array) {
            content = std::move(*array);
        }
        return array.has_value();
    }
    AssignSchemaTypeName(content.type, value.vt, form, column);
    if (content.type.empty()) {
        return false;  // a type without a text
    }
    // A reused content may still hold the previous item's text or array entries, and the functions
    // below only append.
    content.text.clear();
    content.entryName.clear();
    content.entries.clear();
    // Only floats and doubles in schema form are written by AppendSchemaScalarText. It appends
    // nothing when it returns false, so the display text starts from an empty string. In
    // bracket-text form the first test already skips it, and floats get their display text as
    // well.
    if (form != ArrayForm::kSchemaTypes || !AppendSchemaScalarText(content.text, value)) {
        app::AppendItemValueText(content.text, value, itemId, accepted);
    }
    return true;
}

}  // namespace torvik::web::soap
