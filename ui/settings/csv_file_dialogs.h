// File: ui/settings/csv_file_dialogs.h
//
// The file dialogs of the Export EXCEL and Import EXCEL commands: they ask for a .csv file in
// the folder of "Paths"/"Open File", proposing the group's name, and hand it to the item
// list file transfer (ui/csv), which reports the outcome in the event log. The code page is
// the ANSI code page.
//
// User-interface thread only.
#pragma once

#include <span>

class wxWindow;

namespace torvik::app {
class CVDocument;
class CVGroup;
class CVItem;
}  // namespace torvik::app
namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

// Asks where to write the rows `items` of `group` (in display order) and writes them; false
// when cancelled or failed.
bool ExportItemsCsv(wxWindow* parent, const system::IProfile& profile, const app::CVGroup& group,
                    std::span<const app::CVItem* const> items);

// Asks for a file and imports it into the document's current group; false when cancelled,
// failed or there is no current group.
bool ImportItemsCsv(wxWindow* parent, const system::IProfile& profile, app::CVDocument& document);

}  // namespace torvik::ui
