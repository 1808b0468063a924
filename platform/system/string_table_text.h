// File: platform/system/string_table_text.h
//
// The text form of a string table, shared by the compiled-in English table and language
// files: UTF-8, one entry a line as `<id><TAB><text>`, where <id> is a decimal string
// number, `menu:<menu>:<command>` (see MenuTextId) or `dialog:<dialog>:<control>` (see
// DialogTextId; control 0 is the caption). In texts `\t`, `\n`, `\r` and `\\`
// stand for tab, line feed, carriage return and backslash; every other character, trailing
// blanks included, belongs to the text. Lines starting with '#' and blank lines are skipped.
//
//   ParsedStringTable table = ParseStringTableText("10009\tBad\n");
//   auto module = std::make_shared<StringTableLanguageModule>(std::move(table.texts));
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/string_table.h"

namespace torvik::system {

struct StringTableError {
    std::size_t line = 0;  // 1-based
    std::string reason;
};

struct ParsedStringTable {
    std::map<unsigned, std::wstring> texts;
    std::vector<StringTableError> errors;  // lines left out, in file order
};

// The id written as `text` ("10009", "menu:101:32801", "dialog:405:0"); nullopt when it is
// none.
std::optional<unsigned> ParseStringTableId(std::string_view text);
// The written form of `id`, as ParseStringTableId reads it.
std::string StringTableIdText(unsigned id);

// Parses a whole table. A bad line (no tab, a bad id, an unknown escape, an id given
// twice) is left out and reported; the rest is still read.
ParsedStringTable ParseStringTableText(std::string_view utf8);

// A language module holding its texts in memory, for instance parsed from a language file.
class StringTableLanguageModule final : public ILanguageModule {
public:
    explicit StringTableLanguageModule(std::map<unsigned, std::wstring> texts)
        : m_texts(std::move(texts)) {}
    std::optional<std::wstring> FindText(unsigned id) const override;

private:
    const std::map<unsigned, std::wstring> m_texts;
};

}  // namespace torvik::system
