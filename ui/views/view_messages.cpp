/*
 * Empties the clipboard first, then logs that its content was unreadable.
 */
#include "ui/views/view_messages.h"

#include "app/event_log.h"
#include "ui/views/desktop_clipboard.h"

namespace torvik::ui {

void RefuseClipboard() {
    EmptyClipboard();
    app::LogEvent(kClipboardUnreadableMessage);
}

}  // namespace torvik::ui
