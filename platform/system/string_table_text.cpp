#include "platform/system/string_table_text.h"

#include <charconv>

#include "platform/text/utf.h"

namespace torvik::system {
namespace {

constexpr unsigned kMaxStringId = 0xFFFF;
constexpr std::string_view kMenuPrefix = "menu:";

std::optional<unsigned> ParseDecimal(std::string_view text, unsigned maxValue) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > maxValue) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned> ParseId(std::string_view field) {
    if (!field.starts_with(kMenuPrefix)) {
        return ParseDecimal(field, kMaxStringId);
    }
    field.remove_prefix(kMenuPrefix.size());
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto menu = ParseDecimal(field.substr(0, colon), kMaxMenuId);
    const auto command = ParseDecimal(field.substr(colon + 1), 0xFFFF);
    if (!menu || !command) {
        return std::nullopt;
    }
    return MenuTextId(*menu, *command);
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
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
    const std::optional<unsigned> id = ParseId(line.substr(0, tab));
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
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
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
