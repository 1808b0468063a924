/*
 * Turns the entries of a gettext catalogue into a string-table module keyed by text id. The bytes
 * are parsed first, then each entry is either taken into a map or sorted into the rejected or
 * unknown list with its reason. The map finally becomes the module, unless it is empty. Loading
 * from a path only adds reading the file.
 */
#include "platform/system/gettext_language_module.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/system/mo_catalog.h"
#include "platform/system/string_table_text.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace torvik::system {
namespace {

// ReadGettextLanguageModule compares reasons with this text to tell unknown ids from rejected
// entries, so no other reason may be worded the same.
constexpr std::string_view kNoEnglishText = "no English text has this id";

// Why `entry` cannot stand for its id; empty when it can. Sets *id when the context names one.
std::string RejectReason(const MoEntry& entry, unsigned* id) {
    if (!entry.hasContext) {
        return "no msgctxt naming the text";
    }
    const auto parsed = ParseStringTableId(entry.context);
    if (!parsed) {
        return "msgctxt is not a text id";
    }
    *id = *parsed;
    const auto english = FindEnglishText(*parsed);
    if (!english) {
        return std::string(kNoEnglishText);
    }
    // Tested before the conversions to wide text below, which both comparisons depend on.
    if (!text::IsValidUtf8(entry.original) || !text::IsValidUtf8(entry.translation)) {
        return "not UTF-8";
    }
    if (text::Utf8ToWide(entry.original) != *english) {
        return "translated from an English text that has changed since";
    }
    if (!text::PlaceholdersAgree(*english, text::Utf8ToWide(entry.translation))) {
        return "its placeholders differ from the English text's";
    }
    return {};
}

}  // namespace

LanguageModuleFile ReadGettextLanguageModule(std::string_view moBytes) {
    LanguageModuleFile file;
    const auto catalog = ParseMoCatalog(moBytes, &file.error);
    if (!catalog) {
        return file;
    }
    std::map<unsigned, std::wstring> texts;
    for (const MoEntry& entry : catalog->entries) {
        unsigned id = 0;
        std::string reason = RejectReason(entry, &id);
        // Only an accepted entry claims its id: the first one stays and later ones are rejected,
        // while a rejected entry leaves the id free for a good one further on.
        if (reason.empty() && !texts.emplace(id, text::Utf8ToWide(entry.translation)).second) {
            reason = "given twice";
        }
        if (reason == kNoEnglishText) {
            file.unknownIds.push_back(entry.context);
        } else if (!reason.empty()) {
            file.rejected.push_back((entry.hasContext ? entry.context : entry.original) + ": " +
                                    reason);
        }
    }
    for (const unsigned id : EnglishTextIds()) {
        if (!texts.contains(id)) {
            file.missingIds.push_back(id);
        }
    }
    // Tested after the loop above, so missingIds is filled even when no module results.
    if (texts.empty()) {
        file.error = "the catalogue holds no usable text";
        return file;
    }
    file.module = std::make_shared<StringTableLanguageModule>(std::move(texts));
    return file;
}

LanguageModuleFile LoadGettextLanguageModule(const std::filesystem::path& path) {
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A failed open sets failbit but not eofbit and ends here. An empty file opens normally and
    // goes to the parser as zero bytes.
    if (!in && !in.eof()) {
        LanguageModuleFile file;
        file.error = errno != 0 ? std::strerror(errno) : "cannot be read";
        return file;
    }
    return ReadGettextLanguageModule(bytes);
}

}  // namespace torvik::system
