// File: ui/frame/frame_strings.h
//
// The string-table numbers of the texts that the frame, the tray, the About box and the
// desktop program show (res/strings/en.txt), and a window's way of loading one in the
// current language.
#pragma once

#include <wx/string.h>

#include "platform/system/string_table.h"

namespace torvik::ui {

inline constexpr unsigned kFixedStatusText = 104;   // status pane 2
inline constexpr unsigned kMakerAddress = 126;      // the About box's link
inline constexpr unsigned kHelpFileName = 123;      // "Torvik-En.pdf"
inline constexpr unsigned kItemCountText = 5002;    // "Item Count: %d"
inline constexpr unsigned kAboutText = 5004;        // "About"
inline constexpr unsigned kQuitQuestion = 10079;    // "Are you sure to quit Torvik?"
inline constexpr unsigned kOpenFailedText = 10080;  // "Cannot open the project '%s': %s"
inline constexpr unsigned kNoDisplayText = 10081;
inline constexpr unsigned kSaveQuestion = 10082;    // "Save changes to '%s'?"
inline constexpr unsigned kSaveFailedText = 10083;  // "Cannot save the project to '%s'."
inline constexpr unsigned kUntitledText = 10084;
inline constexpr unsigned kProductName = 20002;   // "Torvik": the tray's tip
inline constexpr unsigned kProductTitle = 20004;  // the About box's title line
inline constexpr unsigned kMakerLine = 20006;
inline constexpr unsigned kApplicationTitle = 57344;  // "Torvik": captions, message boxes
inline constexpr unsigned kReadyText = 57345;         // "Ready"

// Text `id` in the current language.
inline wxString LoadText(unsigned id) {
    return wxString(system::LoadString(id));
}

}  // namespace torvik::ui
