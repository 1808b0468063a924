// File: app/values.h
//
// How an item's value, quality and timestamp become text, and how operator text becomes a
// value. The item record calls these under its value lock (its GetValueText and the like
// are one-line wrappers); they keep no state of their own apart from the quality texts,
// which are loaded once from the string table and kept for the life of the process.
//
//   std::wstring shown = ItemValueText(value, item.ItemID(), item.Added());  // "[ 1, 2 ]"
//   std::optional<com::Variant> v = ValueFromText(L"12", com::VT_I4);
//
// Value texts use the "C" forms whatever the process locale: "%d", "%u", "%f" (six
// decimals), "%G" (six significant digits, "1E+20"). Arrays are written "[ 1, 2 ] [ 3, 4 ]",
// one bracketed group per contiguous run of the array's storage.
//
// All functions are free-threaded. The value texts may log through the event log, whose sink
// takes only a leaf lock of its own, so they may be called under an item's value lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/com/variant.h"
#include "platform/com/variant_types.h"

namespace torvik::app {

// Message logged when an array value has no array data: "Invalid array data for item '%s'."
inline constexpr unsigned kMessageInvalidArrayData = 16031;
// Longest text ArrayFromText reads; the rest is ignored.
inline constexpr std::size_t kMaxArrayTextLength = 257;
// Longest text ParseDouble reads, in bytes of the ANSI code page.
inline constexpr std::size_t kMaxNumberTextBytes = 255;

// Loads the quality texts from the string table in the current language. Only the first call
// loads; later calls keep what it loaded. Until then every quality text is empty.
void LoadQualityTexts();

// The quality's text: only the low byte is read, its two limit bits ignored; a quality the
// table does not name, and any quality of an item its server has not accepted, is
// "No Value".
std::wstring_view QualityText(com::WORD quality, bool accepted = true);

// "Unknown": the value text of an item its server has not accepted or of a type without text.
std::wstring_view UnknownValueText();

// The value as the item list and the web service show it: "Unknown" when the item was not
// accepted by its server or the type has no text; a VT_R4 with six decimals, VT_BOOL as
// "1"/"0". An array without array data gives "???" and logs kMessageInvalidArrayData with
// `itemId` each time.
std::wstring ItemValueText(const com::VARIANT& value, std::wstring_view itemId, bool accepted);
// ItemValueText appended to `out`, which makes no text of its own for a scalar.
void AppendItemValueText(std::wstring& out, const com::VARIANT& value, std::wstring_view itemId,
                         bool accepted);

// The value as the item dialogs show it, at most `maxLength` characters: as ItemValueText,
// except a VT_R4 as "%G", VT_BOOL as the stored number ("-1" for true), VT_DATE as the local
// time "hh:mm:ss" ("???" when it cannot be converted), and "<Bad VARTYPE>" for a type without
// text.
std::wstring DialogValueText(const com::VARIANT& value, std::wstring_view itemId, bool accepted,
                             std::size_t maxLength);

// The timestamp in local time as "YYYY-MM-DDThh:mm:ss" (month, day and time two digits);
// "N/A" when the last update carried no timestamp; "" when it cannot be converted.
std::wstring TimestampText(const com::FILETIME& timestamp, bool present);

// A scalar value of `type` from operator text. Integers read as the C run-time's _wtol does
// (blanks, a sign, digits, up to the first other character; 0 when none) and are cut to the
// type's width; VT_BOOL is true when that number cut to 8 bits is nonzero; VT_R4 and VT_R8
// read through ParseDouble; VT_BSTR takes the text. Nullopt for any other type, arrays
// included. Malformed numbers give 0 rather than failure.
std::optional<com::Variant> ValueFromText(std::wstring_view text, com::VARTYPE type);

// An array shaped like `templ` (an array VARIANT of one or two dimensions) with the numbers of
// `text` written over its elements, row by row: "[ 1, 2 ] [ 3, 4 ]" fills a 2 x 2 array, "5"
// only the first element, "[ 7 ] [ 8 ]" the first element of each row; an empty token keeps
// the element. Boolean and String arrays keep all their elements. Nullopt when the template
// is not such an array.
std::optional<com::Variant> ArrayFromText(std::wstring_view text, const com::VARIANT& templ);

// The number at the start of `text` as the C run-time's atof reads it in the "C" locale: the
// text in the ANSI code page (at most kMaxNumberTextBytes bytes), blanks, a sign, digits with
// an optional point and exponent, up to the first character that does not fit; 0 when none.
double ParseDouble(std::wstring_view text);

}  // namespace torvik::app
