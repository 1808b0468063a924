// File: ui/views/view_messages.h
//
// What the views report to the event log about the clipboard.
//
// User-interface thread only.
#pragma once

namespace torvik::ui {

// "The clipboard holds no readable server, group or item record; it was emptied."
inline constexpr unsigned kClipboardUnreadableMessage = 16090;

// A paste found nothing it could read: empties the clipboard, so that the content is not
// offered again, and says so in the event log.
void RefuseClipboard();

}  // namespace torvik::ui
