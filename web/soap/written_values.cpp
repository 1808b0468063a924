/*
 * Turns the parsed Value element of a write into a variant plus the echo for the reply.
 * ReadWrittenValue picks one of three paths by the type's local name: ArrayOf types go through the
 * table and convert entry by entry, base64Binary is decoded to bytes, and everything else stays
 * text for the write thread to convert. Failures travel as an HRESULT in the result instead of
 * exceptions, and the value is meaningful only when that code is a success.
 */
#include "web/soap/written_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/com/safearray.h"

namespace torvik::web::soap {
namespace {

using namespace std::string_view_literals;

struct ArrayType {
    std::wstring_view typeName;
    std::wstring_view entryName;
    com::VARTYPE element;
};

// Each row ties a type name to the one child name it accepts and the element type stored. The
// schema's byte is signed, hence VT_I1 here, while base64 data becomes VT_UI1.
constexpr std::array<ArrayType, 12> kArrayTypes{{
    {L"ArrayOfByte", L"byte", com::VT_I1},
    {L"ArrayOfShort", L"short", com::VT_I2},
    {L"ArrayOfUnsignedShort", L"unsignedShort", com::VT_UI2},
    {L"ArrayOfInt", L"int", com::VT_I4},
    {L"ArrayOfUnsignedInt", L"unsignedInt", com::VT_UI4},
    {L"ArrayOfLong", L"long", com::VT_I8},
    {L"ArrayOfUnsignedLong", L"unsignedLong", com::VT_UI8},
    {L"ArrayOfFloat", L"float", com::VT_R4},
    {L"ArrayOfDouble", L"double", com::VT_R8},
    {L"ArrayOfBoolean", L"boolean", com::VT_BOOL},
    {L"ArrayOfString", L"string", com::VT_BSTR},
    // No value type of the hub holds a decimal exactly; the item's type decides in the end.
    {L"ArrayOfDecimal", L"decimal", com::VT_R8},
}};

constexpr std::wstring_view kArrayPrefix = L"ArrayOf";
constexpr std::wstring_view kBase64Name = L"base64Binary";
constexpr std::wstring_view kBlanks = L" \t\r\n";

std::wstring_view Trimmed(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos) {
        return {};
    }
    // The last non-blank exists because the first was found, so the length is at least 1: for " 12
    // " first is 1 and last is 2, giving 2 characters.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Works by exclusion, so it is right only for the element types in kArrayTypes; a new row with
// another non-integer type must be added here.
bool IsIntegerType(com::VARTYPE type) {
    return type != com::VT_R4 && type != com::VT_R8 && type != com::VT_BOOL && type != com::VT_BSTR;
}

// An optional sign and decimal digits, the only form the schema's integer types have.
bool IsIntegerText(std::wstring_view text) {
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

// The schema's names of the floating point values that have no digits.
std::optional<double> SpecialReal(std::wstring_view text) {
    if (text == L"INF"sv) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == L"-INF"sv) {
        return -std::numeric_limits<double>::infinity();
    }
    if (text == L"NaN"sv) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::nullopt;
}

// One entry's text as a value of `element`.
com::HRESULT EntryValue(std::wstring_view text, com::VARTYPE element, com::Variant& entry) {
    // Strings are taken before trimming because their blanks are content.
    if (element == com::VT_BSTR) {
        entry = com::Variant(text);
        return com::S_OK;
    }
    const std::wstring_view trimmed = Trimmed(text);
    // Checked ahead of ChangeType so that "1.5" or an empty entry is refused for an integer array
    // whatever that conversion would accept.
    if (IsIntegerType(element) && !IsIntegerText(trimmed)) {
        return com::DISP_E_TYPEMISMATCH;
    }
    // The names are case-sensitive and count only for float and double; for other types the text
    // goes on to the ordinary conversion.
    if (const std::optional<double> special = SpecialReal(trimmed);
        special && (element == com::VT_R4 || element == com::VT_R8)) {
        entry = element == com::VT_R4 ? com::Variant(static_cast<float>(*special))
                                      : com::Variant(*special);
        return com::S_OK;
    }
    entry = com::Variant(trimmed);
    return entry.ChangeType(element);
}

// Where SafeArrayPutElement takes an entry of the entry's type from.
const void* EntryData(const com::VARIANT& entry) {
    // SafeArrayPutElement expects the BSTR itself for strings but the address of the data for
    // other types. The numeric members of the variant share one address, so that of llVal serves
    // them all.
    return entry.vt == com::VT_BSTR ? static_cast<const void*>(entry.bstrVal) : &entry.llVal;
}

com::HRESULT ArrayValue(const RequestValue& written, const ArrayType& type, com::Variant& value) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(
        type.element, 0, static_cast<com::ULONG>(written.entries.size()));
    if (array == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    // `value` takes the array before it is filled, and the loop writes into that same array
    // through the raw pointer. An early return therefore leaves cleanup to `value`, which then
    // holds a partly filled array beside a failing result.
    value = com::Variant::FromArray(array);
    com::Variant entry;
    for (com::LONG i = 0; i < static_cast<com::LONG>(written.entries.size()); ++i) {
        TORVIK_RETURN_IF_FAILED(EntryValue(written.entries[i], type.element, entry));
        TORVIK_RETURN_IF_FAILED(com::SafeArrayPutElement(array, &i, EntryData(entry)));
    }
    return com::S_OK;
}

// The value of a base64 digit; -1 for any other character.
int Base64Digit(wchar_t c) {
    if (c >= L'A' && c <= L'Z') {
        return c - L'A';
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 26;
    }
    if (c >= L'0' && c <= L'9') {
        return c - L'0' + 52;
    }
    return c == L'+' ? 62 : c == L'/' ? 63 : -1;
}

// The bytes of base64 text; blanks anywhere, "=" padding only at the end.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::wstring_view text) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int digits = 0;
    int padding = 0;
    for (const wchar_t c : text) {
        if (kBlanks.find(c) != std::wstring_view::npos) {
            continue;
        }
        // Padding can only follow two or three digits of a group; an earlier "=" falls through and
        // is refused as a non-digit.
        if (c == L'=' && digits >= 2) {
            ++padding;
            continue;
        }
        const int digit = Base64Digit(c);
        if (digit < 0 || padding > 0) {
            return std::nullopt;
        }
        // Four digits of 6 bits make three bytes: "TWFu" gives 19, 22, 5, 46, which join to
        // 0x4D616E and come out as 4D 61 6E.
        group = group << 6 | static_cast<std::uint32_t>(digit);
        if (++digits == 4) {
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(group >> 16),
                          static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)});
            group = 0;
            digits = 0;
        }
    }
    // A lone digit carries 6 bits, too few for a byte, and a short last group must be padded to
    // four: "TWE=" passes, "TWE" does not.
    if (digits == 1 || (digits == 0 && padding > 0) || (digits > 0 && digits + padding != 4)) {
        return std::nullopt;
    }
    if (digits >= 2) {
        // Moves the short group to where a full one would sit: "TQ==" holds 0x4D0, shifted by 12
        // to 0x4D0000, whose top byte 4D is the only output. Leftover low bits are dropped
        // unchecked.
        group <<= 6 * (4 - digits);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (digits == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        }
    }
    return bytes;
}

com::HRESULT ByteArrayValue(std::wstring_view text, std::size_t maxEntries, com::Variant& value) {
    const std::optional<std::vector<std::uint8_t>> bytes = DecodeBase64(text);
    if (!bytes) {
        return com::DISP_E_TYPEMISMATCH;
    }
    // The limit counts decoded bytes, not characters of text. Empty text passes and yields an
    // array of length zero.
    if (bytes->size() > maxEntries) {
        return com::E_OUTOFMEMORY;
    }
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<com::ULONG>(bytes->size()));
    if (array == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    std::copy(bytes->begin(), bytes->end(), static_cast<std::uint8_t*>(array->pvData));
    value = com::Variant::FromArray(array);
    return com::S_OK;
}

const ArrayType* FindArrayType(std::wstring_view typeName) {
    for (const ArrayType& type : kArrayTypes) {
        if (type.typeName == typeName) {
            return &type;
        }
    }
    return nullptr;
}

com::HRESULT ReadArray(const RequestValue& written, std::wstring_view typeName,
                       std::size_t maxEntries, WrittenValue& result) {
    const ArrayType* type = FindArrayType(typeName);
    // The child name is compared only when there are children, since an empty array has none to
    // name.
    if (type == nullptr || !written.entriesPlain ||
        (!written.entries.empty() && written.entryName != type->entryName)) {
        return com::DISP_E_TYPEMISMATCH;
    }
    if (written.entries.size() > maxEntries) {
        return com::E_OUTOFMEMORY;
    }
    TORVIK_RETURN_IF_FAILED(ArrayValue(written, *type, result.value));
    // The echo is filled only after every entry converted, and it repeats the entries' original
    // text, not the converted numbers.
    result.echo.type = type->typeName;
    result.echo.entryName = type->entryName;
    result.echo.entries = written.entries;
    return com::S_OK;
}

}  // namespace

WrittenValue ReadWrittenValue(const RequestValue& written, std::size_t maxEntries) {
    WrittenValue result;
    const std::wstring_view typeName = LocalName(written.type);
    // Tested first so that an ArrayOf type absent from the table fails as a type mismatch instead
    // of passing as scalar text.
    if (typeName.starts_with(kArrayPrefix)) {
        result.hr = ReadArray(written, typeName, maxEntries, result);
    } else if (!written.entries.empty()) {
        result.hr = com::DISP_E_TYPEMISMATCH;  // elements under a scalar
    } else if (typeName == kBase64Name) {
        result.hr = ByteArrayValue(written.text, maxEntries, result.value);
        result.echo = ScalarContent(L"xsd:base64Binary", written.text);
    } else {
        // The written text as it came, which is what the reply can vouch for.
        result.value = com::Variant(std::wstring_view(written.text));
        result.echo = ScalarContent(L"xsd:string", written.text);
    }
    return result;
}

}  // namespace torvik::web::soap
