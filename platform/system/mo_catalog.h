// File: platform/system/mo_catalog.h
//
// Reads compiled gettext catalogues (".mo" files, as msgfmt writes them) into their entries:
// the context, the original text and its translation, all UTF-8 as the catalogue holds
// them. Both byte orders are read; every offset is checked against the file's size, so a
// cut or corrupt file is refused, never read past its end. Free-threaded.
//
//   std::string error;
//   if (auto catalog = ParseMoCatalog(bytes, &error))
//       for (const MoEntry& entry : catalog->entries) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::system {

struct MoEntry {
    std::string context;      // msgctxt; empty when the entry has none
    bool hasContext = false;  // an empty msgctxt is still a context
    std::string original;     // msgid (the singular form of a plural entry)
    std::string translation;  // msgstr (its first form)
};

struct MoCatalog {
    // In the catalogue's order (msgfmt sorts by original), the header entry (empty msgid
    // without context) left out.
    std::vector<MoEntry> entries;
    // The header entry's text ("Content-Type: text/plain; charset=UTF-8\n..."); empty when
    // the catalogue has none.
    std::string header;
};

// The catalogue in `bytes`, or nullopt with the reason in `*error` (when given) for a file
// that is not a catalogue or whose tables point outside it.
std::optional<MoCatalog> ParseMoCatalog(std::string_view bytes, std::string* error = nullptr);

}  // namespace torvik::system
