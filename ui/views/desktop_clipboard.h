// File: ui/views/desktop_clipboard.h
//
// The desktop's clipboard for the three record formats (ui/core/clipboard_records.h), under
// their names, so that another program on the same desktop (another hub, or any tool that
// asks for the format by name) reads and writes the same bytes.
//
//   if (PutOnClipboard(kGroupFormatName, WriteGroupRecord(record))) ...
//   if (std::optional<std::string> block = TakeFromClipboard(kItemFormatName)) ...
//
// User-interface thread only. Reading a foreign owner's data waits for it inside the
// toolkit's own loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik::ui {

// Empties the clipboard and hands it `block` under the one format; false when the clipboard
// could not be opened (nothing changed then).
bool PutOnClipboard(std::string_view formatName, std::string block);
// Whether the clipboard offers the format.
bool ClipboardHolds(std::string_view formatName);
// The block under the format; none when the clipboard cannot be opened or lacks it.
std::optional<std::string> TakeFromClipboard(std::string_view formatName);
// Empties the clipboard, also of another owner's data, so that unreadable content is not
// offered for pasting again.
void EmptyClipboard();

}  // namespace torvik::ui
