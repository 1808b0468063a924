// File: platform/com/clipboard_format.h
//
// The clipboard-format name registry: a format name gets one number for the life of the
// process, so that two parties that register the same name ("OPCSTMFORMATDATATIME") agree
// on the number without talking. Names compare case-insensitively; numbers start at 0xC000.
// Free-threaded.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/data_object.h"

namespace torvik::com {

// The first number handed out for a registered name.
inline constexpr CLIPFORMAT kFirstRegisteredClipboardFormat = 0xC000;

// The number of `name`, registering it on first use; 0 for an empty name, when the number
// range is used up or when out of memory.
CLIPFORMAT RegisterClipboardFormat(std::wstring_view name);

// The name a number was registered with (as first spelt), or empty for a number that was
// never handed out.
std::wstring GetClipboardFormatName(CLIPFORMAT format);

}  // namespace torvik::com
