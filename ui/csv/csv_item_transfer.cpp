/*
 * Moves item lists between a group and a CSV file, leaving the text layout to csv_item_file.h.
 * Export turns items into rows, encodes them in memory and writes the bytes in one go. Import
 * reads and parses the whole file first and touches the document only once the header has proved
 * valid; existing items are then changed in place, and new ones are collected and handed over
 * together. The file helpers pass back an errno value, which the two entry points turn into
 * event-log text.
 */
#include "ui/csv/csv_item_transfer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/case_fold.h"
#include "app/data_types.h"
#include "app/document.h"
#include "app/event_log.h"
#include "app/group.h"
#include "app/item.h"
#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

// Event-log messages of the item list files.
constexpr unsigned kMsgExported = 15400;     // count, group, file
constexpr unsigned kMsgImported = 15401;     // file, group, added, changed
constexpr unsigned kMsgWriteFailed = 16400;  // file, reason
constexpr unsigned kMsgReadFailed = 16401;   // file, reason
constexpr unsigned kMsgNoHeader = 16402;     // file
constexpr unsigned kMsgLossyExport = 16403;  // count, file
constexpr unsigned kMsgNotCsvFile = 16404;   // file

constexpr std::wstring_view kCsvExtension = L".csv";
constexpr std::wstring_view kPathsSection = L"Paths";
constexpr std::wstring_view kOpenFileKey = L"Open File";
constexpr std::wstring_view kBlanks = L" \t\r\n\v\f";

// Only the ends are cut: " a b " becomes "a b". Text of blanks alone becomes empty, which makes
// ApplyCsvRows skip the row.
std::wstring Trimmed(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return std::wstring(text.substr(first, last - first + 1));
}

std::wstring SystemReason(int error) {
    const char* reason = std::strerror(error);
    return std::wstring(reason, reason + std::strlen(reason));
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, int* error) {
    std::error_code ec;
    // On some platforms a directory opens as a stream and fails only on reading, so it is refused
    // here with an exact reason. The `ec` overload keeps a failed query from throwing; the open
    // below is then tried all the same.
    if (std::filesystem::is_directory(path, ec)) {
        *error = EISDIR;
        return std::nullopt;
    }
    // Cleared so that a value left by an earlier call is not reported as the reason; EIO stands in
    // when the open sets none.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = EIO;
        return std::nullopt;
    }
    return bytes;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, int* error) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check because buffered bytes may fail only when flushed, and a failure
        // in the destructor would go unnoticed.
        out.close();
    }
    if (!out) {
        *error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

// The group's items by folded ItemID; the first in list order wins, as a search would.
std::unordered_map<std::wstring, app::CVItem*> ItemsByFoldedId(const app::CVGroup& group) {
    std::unordered_map<std::wstring, app::CVItem*> items;
    items.reserve(static_cast<std::size_t>(group.ItemCount()));
    for (app::CVItem* item = group.FirstItem(); item != nullptr; item = item->Next()) {
        // try_emplace leaves an existing entry alone, which keeps the first of several items with
        // equal folded ids. The pointers are borrowed from the group.
        items.try_emplace(app::FoldCase(item->ItemID()), item);
    }
    return items;
}

// Gives `item` the settings of an import line; true when any of them changed.
bool ApplyRow(app::CVItem& item, std::wstring_view name, const CsvItemRow& row) {
    const com::VARTYPE type = app::DataTypeFromName(row.dataType);
    // Compared before the setters run, since afterwards no difference would be left to see.
    // ItemIDs compare exactly here: a row "tag1" matched to item "Tag1" counts as a change and
    // renames it.
    const bool changed = item.Active() != 1 || item.ItemID() != name || item.DataType() != type ||
                         item.Description() != row.description;
    item.SetActive(1);
    if (item.ItemID() != name) {
        item.SetItemID(name);
    }
    item.SetDataType(type);
    item.SetDescription(row.description);
    return changed;
}

}  // namespace

bool HasCsvExtension(const std::filesystem::path& path) {
    return app::EqualsIgnoreCase(path.extension().wstring(), kCsvExtension);
}

std::wstring CsvDialogFolder(const system::IProfile& profile) {
    return profile.GetString(kPathsSection, kOpenFileKey, L"");
}

std::vector<CsvItemRow> ItemRowsForExport(std::span<const app::CVItem* const> items) {
    std::vector<CsvItemRow> rows;
    rows.reserve(items.size());
    int number = 0;
    for (const app::CVItem* item : items) {
        // The current value's type takes the place of the configured one, so importing an exported
        // file can change an item's configured type.
        const com::VARTYPE valueType = item->ValueType();
        rows.push_back({.id = ++number,
                        .name = item->ItemID(),
                        .dataType = app::DataTypeName(
                            valueType != com::VT_EMPTY ? valueType : item->DataType()),
                        .description = item->Description()});
    }
    return rows;
}

CsvImportCounts ApplyCsvRows(app::CVDocument& document, std::span<const CsvItemRow> rows) {
    CsvImportCounts counts;
    app::CVGroup* group = document.CurrentGroup();
    if (group == nullptr) {
        return counts;
    }
    // Built once and not extended by new items: two rows with the same unknown name make two
    // items, while two rows matching one existing item are applied in turn and may both count in
    // `changed`. Renaming an item keeps its key valid, because the new name folds to the same
    // text.
    const auto existing = ItemsByFoldedId(*group);
    std::vector<std::unique_ptr<app::CVItem>> newItems;
    for (const CsvItemRow& row : rows) {
        const std::wstring name = Trimmed(row.name);
        if (name.empty()) {
            continue;
        }
        const auto found = existing.find(app::FoldCase(name));
        if (found == existing.end()) {
            auto item = std::make_unique<app::CVItem>(group);
            ApplyRow(*item, name, row);
            newItems.push_back(std::move(item));
        } else if (ApplyRow(*found->second, name, row)) {
            ++counts.changed;
        }
    }
    // Must be read before the vector is moved into AddItems.
    counts.added = static_cast<int>(newItems.size());
    if (counts.changed > 0) {
        document.SetModified(true);
        document.UpdateAllViews({.number = app::kHintRedrawItems});
    }
    if (!newItems.empty()) {
        document.AddItems(std::move(newItems));
    }
    return counts;
}

bool ExportItemsCsvFile(const std::filesystem::path& path, const app::CVGroup& group,
                        std::span<const app::CVItem* const> items, unsigned codePage) {
    if (!HasCsvExtension(path)) {
        app::LogEvent(kMsgNotCsvFile, path.wstring());
        return false;
    }
    const CsvWriteResult file = WriteCsvItemFile(ItemRowsForExport(items), codePage);
    int error = 0;
    if (!WriteWholeFile(path, file.bytes, &error)) {
        app::LogEvent(kMsgWriteFailed, path.wstring(), SystemReason(error));
        return false;
    }
    app::LogEvent(kMsgExported, static_cast<int>(items.size()), group.Name(), path.wstring());
    // Characters lost to the code page do not fail the export; they add a second log line after
    // the success message.
    if (file.lossyRows > 0) {
        app::LogEvent(kMsgLossyExport, file.lossyRows, path.wstring());
    }
    return true;
}

bool ImportItemsCsvFile(const std::filesystem::path& path, app::CVDocument& document,
                        unsigned codePage) {
    if (!HasCsvExtension(path)) {
        app::LogEvent(kMsgNotCsvFile, path.wstring());
        return false;
    }
    int error = 0;
    const auto bytes = ReadWholeFile(path, &error);
    if (!bytes) {
        app::LogEvent(kMsgReadFailed, path.wstring(), SystemReason(error));
        return false;
    }
    const CsvItemFile file = ReadCsvItemFile(*bytes, codePage);
    if (!file.headerValid) {
        app::LogEvent(kMsgNoHeader, path.wstring());
        return false;
    }
    // Without a current group the rows are dropped, and the import is logged with an empty group
    // name and zero counts.
    const std::wstring groupName =
        document.CurrentGroup() != nullptr ? document.CurrentGroup()->Name() : L"";
    const CsvImportCounts counts = ApplyCsvRows(document, file.rows);
    app::LogEvent(kMsgImported, path.wstring(), groupName, counts.added, counts.changed);
    return true;
}

}  // namespace torvik::ui
