// Writes the translation template (a gettext .pot file) for every English text of a string
// table: msgctxt is the text's id, msgid the English text. Texts that take printf-style
// arguments are flagged c-format, so that msgfmt -c checks their translations.
//
//   torvik_make_pot res/strings/en.txt build/res/lang/torvik.pot
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/system/string_table_text.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace {

// `text` as a PO string literal: quoted, escaped, and broken after each line feed as
// gettext's tools write it.
std::string PoString(const std::string& text) {
    std::string out = "\"";
    bool multiLine = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                if (i + 1 < text.size()) {
                    out += "\"\n\"";
                    multiLine = true;
                }
                break;
            default:
                out += c;
        }
    }
    out += "\"";
    return multiLine ? "\"\"\n" + out : out;
}

const char* const kHeader =
    "# Translation template of the Torvik user interface.\n"
    "# msgctxt is the text's id in res/strings/en.txt, msgid its English text.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: Torvik\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: torvik_make_pot <string table> <template to write>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::cerr << "torvik_make_pot: cannot read " << argv[1] << "\n";
        return 1;
    }
    const auto table = torvik::system::ParseStringTableText(bytes);
    for (const auto& error : table.errors) {
        std::cerr << argv[1] << ":" << error.line << ": " << error.reason << "\n";
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << kHeader;
    for (const auto& [id, text] : table.texts) {
        out << "\n";
        if (!torvik::text::FormatPlaceholders(text).empty() &&
            !torvik::text::UsesNumberedArguments(text)) {
            out << "#, c-format\n";
        }
        out << "msgctxt " << PoString(torvik::system::StringTableIdText(id)) << "\n"
            << "msgid " << PoString(torvik::text::WideToUtf8(text)) << "\n"
            << "msgstr \"\"\n";
    }
    out.close();
    if (!out || !table.errors.empty()) {
        std::cerr << "torvik_make_pot: " << (out ? "bad lines in the table" : "cannot write")
                  << "\n";
        return 1;
    }
    return 0;
}
