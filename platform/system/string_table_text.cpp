/*
 * Turns the text form of a string table into a map from id to wide text, and writes ids back in
 * the form they are read from. ParseStringTableText cuts the input into lines and passes the
 * entries to ParseLine, which checks the id, the escapes and the UTF-8 before it inserts, so a bad
 * line adds an error and leaves the map as it was. No state is kept between calls. The finished
 * map can be moved into a StringTableLanguageModule, which answers lookups from it.
 */
#include "platform/system/string_table_text.h"

#include <charconv>

#include "platform/text/utf.h"

namespace torvik::system {
namespace {

constexpr unsigned kMaxStringId = 0xFFFF;
constexpr std::string_view kMenuPrefix = "menu:";
constexpr std::string_view kDialogPrefix = "dialog:";

// The whole field must be digits: from_chars takes no leading blank or sign for an unsigned value,
// and stopping before the end counts as failure, as does overflow. Leading zeros pass, so "007" is
// 7.
std::optional<unsigned> ParseDecimal(std::string_view text, unsigned maxValue) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > maxValue) {
        return std::nullopt;
    }
    return value;
}

// "<resource>:<item>" as the two numbers of a menu or dialog text id.
std::optional<std::pair<unsigned, unsigned>> ParseResourceItem(std::string_view field) {
    // Splits at the first colon; a second one lands in the item and fails there as a non-digit, so
    // "101:2:3" is refused.
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto resource = ParseDecimal(field.substr(0, colon), kMaxResourceId);
    const auto item = ParseDecimal(field.substr(colon + 1), 0xFFFF);
    if (!resource || !item) {
        return std::nullopt;
    }
    return std::pair{*resource, *item};
}

}  // namespace

std::optional<unsigned> ParseStringTableId(std::string_view field) {
    const bool menu = field.starts_with(kMenuPrefix);
    const bool dialog = field.starts_with(kDialogPrefix);
    if (!menu && !dialog) {
        return ParseDecimal(field, kMaxStringId);
    }
    field.remove_prefix(menu ? kMenuPrefix.size() : kDialogPrefix.size());
    const auto parts = ParseResourceItem(field);
    if (!parts) {
        return std::nullopt;
    }
    // Both numbers are already within range, so the masks in the id functions cut nothing off:
    // "menu:101:32801" gives 0x10658021.
    return menu ? MenuTextId(parts->first, parts->second)
                : DialogTextId(parts->first, parts->second);
}

std::string StringTableIdText(unsigned id) {
    // The mask also drops the flag bits: 0x10658021 shifted right is 0x1065, which leaves 0x065,
    // or 101.
    const unsigned resource = (id >> 16) & kMaxResourceId;
    const unsigned item = id & 0xFFFFu;
    if ((id & kMenuTextFlag) != 0 || (id & kDialogTextFlag) != 0) {
        const std::string_view prefix = (id & kMenuTextFlag) != 0 ? kMenuPrefix : kDialogPrefix;
        return std::string(prefix) + std::to_string(resource) + ":" + std::to_string(item);
    }
    return std::to_string(id);
}

namespace {

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the escaped character; a lone backslash at the end has none and spoils the
        // text.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Reads one line into `table`; returns the reason when the line is bad.
std::optional<std::string> ParseLine(std::string_view line, ParsedStringTable& table) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        return "no tab between id and text";
    }
    const std::optional<unsigned> id = ParseStringTableId(line.substr(0, tab));
    if (!id) {
        return "bad id '" + std::string(line.substr(0, tab)) + "'";
    }
    const std::optional<std::string> text = Unescape(line.substr(tab + 1));
    if (!text) {
        return "unknown escape";
    }
    if (!text::IsValidUtf8(*text)) {
        return "text is not UTF-8";
    }
    // emplace never overwrites, so the first text given for an id stays. Ids collide by value, so
    // "7" and "007" are the same entry.
    if (!table.texts.emplace(*id, text::Utf8ToWide(*text)).second) {
        return "id given twice";
    }
    return std::nullopt;
}

}  // namespace

ParsedStringTable ParseStringTableText(std::string_view utf8) {
    ParsedStringTable table;
    std::size_t lineNumber = 0;
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // A last line without a line feed is still read, and the input is then empty, which ends
        // the loop.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        // Counted before lines are skipped, so reported numbers match the file with its comments
        // and blank lines.
        ++lineNumber;
        // Files edited on Windows end their lines with CR LF; a CR inside a text is "\r".
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (auto reason = ParseLine(line, table)) {
            table.errors.push_back({lineNumber, std::move(*reason)});
        }
    }
    return table;
}

std::optional<std::wstring> StringTableLanguageModule::FindText(unsigned id) const {
    const auto found = m_texts.find(id);
    if (found == m_texts.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace torvik::system
