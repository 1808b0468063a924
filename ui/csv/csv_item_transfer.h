// File: ui/csv/csv_item_transfer.h
//
// Export and import of a group's item list as a CSV file (csv_item_file.h), without dialogs:
// the GUI asks for the file and calls ExportItemsCsvFile or ImportItemsCsvFile. Both report
// their outcome in the event log: the number of items written, added and changed, or why
// nothing happened (a file that is not a .csv file, cannot be written or read, or has no
// header line).
//
// Import rules: a line whose name (blanks at both ends removed) is empty is skipped; a name
// that equals the ItemID of an item of the group without regard to case changes that item
// (the first in list order) in place; any other name makes a new item. Each such item is
// set active and takes the line's name as ItemID, its data type (by display name, "Native"
// when unknown) and its description. New items go to the document's AddItems in file
// order; items whose settings really changed mark the document modified, so that closing
// asks to save them.
//
// User-interface thread only.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ui/csv/csv_item_file.h"

namespace torvik::app {
class CVDocument;
class CVGroup;
class CVItem;
}  // namespace torvik::app

namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

struct CsvImportCounts {
    int added = 0;
    int changed = 0;
};

// Whether `path` ends in ".csv" without regard to case.
bool HasCsvExtension(const std::filesystem::path& path);

// The folder the file dialogs open in: profile "Paths"/"Open File", empty by default. The
// program only reads it.
std::wstring CsvDialogFolder(const system::IProfile& profile);

// The rows that describe `items` in the order given, numbered from 1: ItemID, the display
// name of the current value's type (of the configured type while there is no value) and the
// description.
std::vector<CsvItemRow> ItemRowsForExport(std::span<const app::CVItem* const> items);

// Applies `rows` to the document's current group by the import rules; nothing without one.
CsvImportCounts ApplyCsvRows(app::CVDocument& document, std::span<const CsvItemRow> rows);

// Writes `items` (the rows of `group`'s list in display order) to `path` in `codePage`.
// False, with an event-log line, when the name does not end in .csv or the file cannot be
// written completely.
bool ExportItemsCsvFile(const std::filesystem::path& path, const app::CVGroup& group,
                        std::span<const app::CVItem* const> items, unsigned codePage);

// Reads `path` in `codePage` into the document's current group. False, with an event-log
// line, when the name does not end in .csv, the file cannot be read or its first line is not
// the header; then nothing changes.
bool ImportItemsCsvFile(const std::filesystem::path& path, app::CVDocument& document,
                        unsigned codePage);

}  // namespace torvik::ui
