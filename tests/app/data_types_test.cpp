/*
 * Checks the list that ties variant types to the names users see, in both directions, and the type
 * and schema names derived from a type. The functions under test share no state, so each case
 * compares plain inputs with results. Array types are the base type combined with VT_ARRAY, and
 * types outside the list fall back to Native.
 */
#include "app/data_types.h"

#include <gtest/gtest.h>

#include "platform/com/variant_types.h"

namespace torvik::app {
namespace {

using namespace com;

TEST(DataTypes, EveryListedNameRoundTrips) {
    // Adding or removing an entry has to be matched here. The assertion stops the test before
    // front() could be called on an empty list.
    ASSERT_EQ(DataTypes().size(), 19u);
    EXPECT_EQ(DataTypes().front().displayName, L"Native");
    for (const DataTypeEntry& entry : DataTypes()) {
        SCOPED_TRACE(std::string(entry.displayName.begin(), entry.displayName.end()));
        EXPECT_EQ(DataTypeFromName(entry.displayName), entry.type);
        EXPECT_EQ(DataTypeName(entry.type), entry.displayName);
    }
}

TEST(DataTypes, NamesAreFoundWithoutRegardToCase) {
    // 8197 is 0x2005, which is VT_ARRAY (0x2000) plus VT_R8 (5).
    EXPECT_EQ(DataTypeFromName(L"double array"), 8197);
    EXPECT_EQ(DataTypeFromName(L"DWORD"), VT_UI4);
    EXPECT_EQ(DataTypeFromName(L"Native"), VT_EMPTY);
    // Names outside the list give Native, even those DataTypeName makes up.
    EXPECT_EQ(DataTypeFromName(L"String Array"), VT_EMPTY);
    EXPECT_EQ(DataTypeFromName(L""), VT_EMPTY);
    // The name is compared whole, so a trailing blank is enough to miss.
    EXPECT_EQ(DataTypeFromName(L"Double "), VT_EMPTY);
}

TEST(DataTypes, DisplayNameUsesTheBaseTypeAndMarksArrays) {
    // 0x2008 is VT_ARRAY plus VT_BSTR (8). In the next line the base type is 0, VT_EMPTY, and the
    // array mark is still added.
    EXPECT_EQ(DataTypeName(0x2008), L"String Array");
    EXPECT_EQ(DataTypeName(0x2000), L"Native Array");
    // The by-reference flag leaves no trace in the name.
    EXPECT_EQ(DataTypeName(VT_BYREF | VT_I2), L"Short");
    EXPECT_EQ(DataTypeName(VT_BOOL | VT_ARRAY), L"Boolean Array");
    EXPECT_EQ(DataTypeName(VT_DATE), L"Native");
}

TEST(DataTypes, TypeNamesAppendTheArrayMarkAndKeepSchemaForUnknownTypes) {
    std::wstring typeName;
    std::wstring schema = L"kept";
    DataTypeTypeNames(VT_I2 | VT_ARRAY, &typeName, &schema);
    EXPECT_EQ(typeName, L"VT_I2 | VT_ARRAY");
    EXPECT_EQ(schema, L"xsd:short");
    DataTypeTypeNames(VT_BSTR, &typeName, &schema);
    EXPECT_EQ(typeName, L"VT_BSTR");
    EXPECT_EQ(schema, L"xsd:string");

    // For a type without a schema name the second output is left as it was, so a caller that
    // reuses the variable sees the old text unless it resets it.
    schema = L"kept";
    DataTypeTypeNames(VT_DATE, &typeName, &schema);
    EXPECT_EQ(typeName, L"Native");
    EXPECT_EQ(schema, L"kept");
    DataTypeTypeNames(VT_EMPTY, &typeName, &schema);
    EXPECT_EQ(typeName, L"Native");
    EXPECT_EQ(schema, L"kept");
}

TEST(DataTypes, BrowseSchemaDiffersFromReadSchemaForCharAndByte) {
    struct Row {
        VARTYPE type;
        std::wstring_view read;
        std::wstring_view browse;
    };
    const Row rows[] = {
        {VT_I1, L"xsd:byte", L"xsd:short"},
        {VT_UI1, L"xsd:unsignedByte", L"xsd:unsignedShort"},
        {VT_UI1 | VT_ARRAY, L"xsd:unsignedByte", L"xsd:unsignedShort"},
        {VT_R8, L"xsd:double", L"xsd:double"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        std::wstring typeName, schema;
        DataTypeTypeNames(row.type, &typeName, &schema);
        EXPECT_EQ(schema, row.read);
        // Browsing reports the next wider type for the two one-byte types, while reading reports
        // the exact one. The array row shows that the base type decides.
        EXPECT_EQ(DataTypeSchemaName(row.type), row.browse);
    }
    // Here a type without a schema gives an empty string, whereas DataTypeTypeNames leaves its
    // output alone.
    EXPECT_EQ(DataTypeSchemaName(VT_DATE), L"");
    EXPECT_EQ(DataTypeSchemaName(VT_EMPTY), L"");
}

}  // namespace
}  // namespace torvik::app
