/*
 * Translates between automation type codes and the names shown for them, all from one constant
 * table. Lookup by name scans the display names and so finds array rows too. Lookup by type first
 * strips the flag bits and lands on the scalar row; the callers that need an array suffix add it
 * themselves. A failed lookup yields a fallback, not an error: VT_EMPTY, the Native name or an
 * empty schema name.
 */
#include "app/data_types.h"

#include <array>

#include "app/case_fold.h"
#include "platform/com/variant_types.h"

namespace torvik::app {
namespace {

using com::VT_ARRAY;

// A type needs a scalar row for its names to be found, because FindBaseType compares without the
// array flag and so never returns an array row.
constexpr std::array<DataTypeEntry, 19> kDataTypes{{
    {L"Native", com::VT_EMPTY, L"Native", L"", L""},
    {L"Boolean", com::VT_BOOL, L"VT_BOOL", L"xsd:boolean", L"xsd:boolean"},
    {L"Byte", com::VT_UI1, L"VT_UI1", L"xsd:unsignedByte", L"xsd:unsignedShort"},
    {L"Byte Array", com::VT_UI1 | VT_ARRAY, L"VT_UI1", L"xsd:unsignedByte", L"xsd:unsignedShort"},
    {L"Char", com::VT_I1, L"VT_I1", L"xsd:byte", L"xsd:short"},
    {L"Char Array", com::VT_I1 | VT_ARRAY, L"VT_I1", L"xsd:byte", L"xsd:short"},
    {L"Word", com::VT_UI2, L"VT_UI2", L"xsd:unsignedShort", L"xsd:unsignedShort"},
    {L"Word Array", com::VT_UI2 | VT_ARRAY, L"VT_UI2", L"xsd:unsignedShort", L"xsd:unsignedShort"},
    {L"Short", com::VT_I2, L"VT_I2", L"xsd:short", L"xsd:short"},
    {L"Short Array", com::VT_I2 | VT_ARRAY, L"VT_I2", L"xsd:short", L"xsd:short"},
    {L"DWord", com::VT_UI4, L"VT_UI4", L"xsd:unsignedInt", L"xsd:unsignedInt"},
    {L"DWord Array", com::VT_UI4 | VT_ARRAY, L"VT_UI4", L"xsd:unsignedInt", L"xsd:unsignedInt"},
    {L"Long", com::VT_I4, L"VT_I4", L"xsd:int", L"xsd:int"},
    {L"Long Array", com::VT_I4 | VT_ARRAY, L"VT_I4", L"xsd:int", L"xsd:int"},
    {L"Float", com::VT_R4, L"VT_R4", L"xsd:float", L"xsd:float"},
    {L"Float Array", com::VT_R4 | VT_ARRAY, L"VT_R4", L"xsd:float", L"xsd:float"},
    {L"Double", com::VT_R8, L"VT_R8", L"xsd:double", L"xsd:double"},
    {L"Double Array", com::VT_R8 | VT_ARRAY, L"VT_R8", L"xsd:double", L"xsd:double"},
    {L"String", com::VT_BSTR, L"VT_BSTR", L"xsd:string", L"xsd:string"},
}};

constexpr std::wstring_view kNative = L"Native";

com::VARTYPE BaseType(com::VARTYPE type) {
    // The mask drops VT_ARRAY and VT_BYREF: VT_I2 | VT_ARRAY is 0x2002 and becomes 0x0002, plain
    // VT_I2.
    return type & com::VT_TYPEMASK;
}
bool IsArray(com::VARTYPE type) {
    return (type & VT_ARRAY) != 0;
}

// The scalar entry of a base type, null for VT_EMPTY and types not in the list.
const DataTypeEntry* FindBaseType(com::VARTYPE type) {
    const com::VARTYPE base = BaseType(type);
    // VT_EMPTY would otherwise match the Native row, and DataTypeTypeNames would then overwrite
    // the caller's schema name with an empty one.
    if (base == com::VT_EMPTY)
        return nullptr;
    for (const DataTypeEntry& entry : kDataTypes)
        if (entry.type == base)
            return &entry;
    return nullptr;
}

}  // namespace

std::span<const DataTypeEntry> DataTypes() {
    return kDataTypes;
}

com::VARTYPE DataTypeFromName(std::wstring_view name) {
    for (const DataTypeEntry& entry : kDataTypes)
        if (EqualsIgnoreCase(entry.displayName, name))
            return entry.type;
    return com::VT_EMPTY;
}

std::wstring DataTypeName(com::VARTYPE type) {
    const DataTypeEntry* entry = FindBaseType(type);
    std::wstring name(entry != nullptr ? entry->displayName : kNative);
    // The flag is tested even when the lookup failed, so an array of an unlisted base type is
    // named "Native Array".
    if (IsArray(type))
        name += L" Array";
    return name;
}

void DataTypeTypeNames(com::VARTYPE type, std::wstring* typeName, std::wstring* schemaName) {
    const DataTypeEntry* entry = FindBaseType(type);
    if (entry == nullptr) {
        *typeName = kNative;
        // Leaving here skips the array suffix too, so unlike DataTypeName this gives plain
        // "Native" for an unlisted array.
        return;
    }
    *typeName = entry->typeName;
    if (IsArray(type))
        *typeName += L" | VT_ARRAY";
    if (schemaName != nullptr)
        *schemaName = entry->schemaName;
}

std::wstring_view DataTypeReadSchemaName(com::VARTYPE type) {
    const DataTypeEntry* entry = FindBaseType(type);
    // The view refers to a string literal in the table, so it stays valid after the call.
    return entry != nullptr ? entry->schemaName : std::wstring_view();
}

std::wstring_view DataTypeSchemaName(com::VARTYPE type) {
    const DataTypeEntry* entry = FindBaseType(type);
    return entry != nullptr ? entry->browseSchemaName : std::wstring_view();
}

}  // namespace torvik::app
