// File: app/data_types.h
//
// The data types the hub offers for items, with the names each place shows them by: the
// display name of the dialogs and the project file ("Short Array"), the automation type name
// ("VT_I2 | VT_ARRAY"), the XML Schema type of read replies ("xsd:short") and the one of
// browse and property replies, which differs for Char and Byte. All functions are stateless
// and free-threaded.
//
//   VARTYPE type = DataTypeFromName(L"double array");   // VT_R8 | VT_ARRAY
//   std::wstring shown = DataTypeName(type);            // L"Double Array"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace torvik::app {

struct DataTypeEntry {
    std::wstring_view displayName;
    com::VARTYPE type;
    std::wstring_view typeName;    // without the " | VT_ARRAY" suffix
    std::wstring_view schemaName;  // read and subscription replies; "" for Native
    std::wstring_view browseSchemaName;
};

// The hub's data types in the order of the dialogs' type lists, Native first.
std::span<const DataTypeEntry> DataTypes();

// The type of a display name, compared without regard to case; VT_EMPTY ("Native") for a
// name not in the list.
com::VARTYPE DataTypeFromName(std::wstring_view name);

// The display name of the base type (VT_ARRAY and VT_BYREF ignored), "Native" for a base
// type not in the list, with " Array" appended when VT_ARRAY is set: so VT_BSTR | VT_ARRAY
// gives "String Array", a name DataTypeFromName does not know.
std::wstring DataTypeName(com::VARTYPE type);

// The type name of the base type, with " | VT_ARRAY" appended when VT_ARRAY is set, and its
// read-reply XML Schema type. For a base type not in the list (Native included) the type
// name is "Native" and `schemaName` is left as it was. `schemaName` may be null.
void DataTypeTypeNames(com::VARTYPE type, std::wstring* typeName, std::wstring* schemaName);

// The read-reply XML Schema type of the base type; "" for one not in the list.
std::wstring_view DataTypeReadSchemaName(com::VARTYPE type);
// The browse and property XML Schema type of the base type; "" for one not in the list.
std::wstring_view DataTypeSchemaName(com::VARTYPE type);

}  // namespace torvik::app
