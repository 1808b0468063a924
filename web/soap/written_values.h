// File: web/soap/written_values.h
//
// How the "Value" element of a Write becomes the value handed to a write thread, and what
// the reply echoes of it:
// - a scalar goes as its text, converted to the item's type on the write thread;
// - an array of the schema's "ArrayOfX" types (one "<x>" child per entry, matched by its
//   name in the XML-DA namespace) goes as an array of X: Byte, Short, UnsignedShort, Int,
//   UnsignedInt, Long, UnsignedLong, Float, Double, Boolean, String and Decimal (as Double);
// - "base64Binary" goes as an array of bytes.
// The xsi:type is matched by its local name: the XML-DA namespace names every "ArrayOf"
// type, the schema namespace "base64Binary". Entries are read in the schema's lexical forms
// ("INF", "-INF" and "NaN" for the floating point types; integers without a fraction).
//
//   WrittenValue written = ReadWrittenValue(requested.value, limits.maxItemsPerRequest);
//   if (com::FAILED(written.hr)) ...  // the item's error: WriteError(written.hr)
//
// Stateless; any thread.
#pragma once

#include <cstddef>

#include "platform/com/variant.h"
#include "web/soap/schema_values.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {

struct WrittenValue {
    // S_OK; DISP_E_TYPEMISMATCH for an array type the hub cannot write, an entry that is not
    // of the type, entries of another name or with elements of their own (nested arrays), or
    // child elements under a type that is no array; E_OUTOFMEMORY for an array longer than
    // allowed.
    com::HRESULT hr = com::S_OK;
    com::Variant value;  // VT_BSTR for a scalar, VT_ARRAY | X for an array
    ValueContent echo;   // what the reply says was written: the text or entries as they came
};

// The value `written` carries; an array may hold at most `maxEntries` entries (bytes).
WrittenValue ReadWrittenValue(const RequestValue& written, std::size_t maxEntries);

}  // namespace torvik::web::soap
