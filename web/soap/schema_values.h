// File: web/soap/schema_values.h
//
// The content of a reply's "Value" element: its xsi:type and text, or for an array one child
// element per entry. Two forms of arrays exist, chosen per service:
//
// - schema types (the default): what the XML-DA schema names, so that clients reading by the
//   schema get typed values: "ArrayOfDouble" holding one "<double>" per entry (the same for
//   Float, Long, DWord, Short, Word and Char), and Byte arrays as "xsd:base64Binary". Floating
//   point numbers are written with the fewest digits that read back as the same number
//   ("INF", "-INF" and "NaN" as the schema spells them).
// - bracket text: the array's display text ("[ 1, 2, 3 ]") typed with its element's type, for
//   clients written against it; all values then carry their display texts.
//
// A value that has no content to send (none yet, an item its server has not accepted, a type
// without a text, an array without data) gives no Value element at all.
//
//   std::optional<ValueContent> content =
//       ValueContentOf(value, item.ItemID(), item.Added(), ArrayForm::kSchemaTypes,
//                      TypeColumn::kItemResult);
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace torvik::web::soap {

enum class ArrayForm {
    kSchemaTypes,
    kBracketText,
};

// Which type names a reply uses: item results name Char and Byte "xsd:byte" and
// "xsd:unsignedByte", properties "xsd:short" and "xsd:unsignedShort".
enum class TypeColumn {
    kItemResult,
    kProperty,
};

struct ValueContent {
    std::wstring type;                  // the xsi:type
    std::wstring text;                  // a scalar's text; empty for an array of entries
    std::wstring entryName;             // the element of each entry ("double"); empty for none
    std::vector<std::wstring> entries;  // one text per array entry, in storage order
    bool operator==(const ValueContent&) const = default;
};

// A scalar's content: `text` typed `type`.
ValueContent ScalarContent(std::wstring_view type, std::wstring text);

// The content for `value` of the item `itemId`; nullopt when there is nothing to send. An
// array without data logs the message of invalid array data, as its display text does.
std::optional<ValueContent> ValueContentOf(const com::VARIANT& value, std::wstring_view itemId,
                                           bool accepted, ArrayForm form, TypeColumn column);
// The same into `content`, whose storage is reused (a reply made item by item allocates
// nothing for scalars); false, with `content` unspecified, when there is nothing to send.
bool AssignValueContent(ValueContent& content, const com::VARIANT& value, std::wstring_view itemId,
                        bool accepted, ArrayForm form, TypeColumn column);

// The part of a qualified name after its prefix: "xsd:unsignedShort" -> "unsignedShort".
std::wstring_view LocalName(std::wstring_view qualifiedName);

// The type name that describes values of `type` in `form` ("xsd:float", "ArrayOfFloat");
// empty for a type without one.
std::wstring SchemaTypeName(com::VARTYPE type, ArrayForm form, TypeColumn column);

// A number in the schema's lexical form with the fewest digits that read back as `value`.
std::wstring SchemaDoubleText(double value);
std::wstring SchemaFloatText(float value);

}  // namespace torvik::web::soap
