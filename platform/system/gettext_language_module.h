// File: platform/system/gettext_language_module.h
//
// A language module read from a gettext catalogue (<base>.mo, compiled by msgfmt from the
// <base>.po that translators edit). Each entry is keyed by its context: msgctxt is the
// string-table id as en.txt writes it ("10009", "menu:101:32801", "dialog:405:1003"),
// msgid is the English text and msgstr the translation. Keying by id keeps texts that read
// alike in English apart; keeping the English text as msgid lets translators' tools show
// it, and lets the module notice a translation made for an English text that has changed
// since.
//
// An entry is used only when its id names an English text, its msgid is that text as it
// stands now, its translation is UTF-8 and takes the same arguments as the English text
// (PlaceholdersAgree). Every other entry is left out and English is used for its id.
//
//   LanguageModuleFile german = LoadGettextLanguageModule(folder / "de_DE.mo");
//   if (german.module) SetLanguageModule(german.module);
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/string_table.h"

namespace torvik::system {

struct LanguageModuleFile {
    // The module; null when the file cannot be read, is no catalogue or has no usable text.
    std::shared_ptr<const ILanguageModule> module;
    // Why `module` is null.
    std::string error;
    // Ids of English texts the module gives no usable translation for, ascending.
    std::vector<unsigned> missingIds;
    // Entries left out, each as "<id>: <reason>", in catalogue order.
    std::vector<std::string> rejected;
    // Ids of entries for texts English does not have (a catalogue may be ahead of the
    // program, or keep a text it dropped); left out too, in catalogue order.
    std::vector<std::string> unknownIds;
};

// The module in the catalogue `moBytes`.
LanguageModuleFile ReadGettextLanguageModule(std::string_view moBytes);

// The module in the catalogue file `file`.
LanguageModuleFile LoadGettextLanguageModule(const std::filesystem::path& file);

}  // namespace torvik::system
