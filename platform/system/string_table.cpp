#include "platform/system/string_table.h"

#include <mutex>
#include <utility>

#include "platform/system/detail/english_strings.h"
#include "platform/system/string_table_text.h"

namespace torvik::system {
namespace {

const std::map<unsigned, std::wstring>& EnglishTexts() {
    // Parsed once; the table is immutable afterwards, so readers need no lock.
    static const std::map<unsigned, std::wstring> s_texts = [] {
        const std::string_view bytes(reinterpret_cast<const char*>(detail::kEnglishStrings),
                                     detail::kEnglishStringsSize);
        return ParseStringTableText(bytes).texts;
    }();
    return s_texts;
}

// Guards g_languageModule only; held just long enough to copy the pointer. Leaf lock.
std::mutex g_languageMutex;
std::shared_ptr<const ILanguageModule> g_languageModule;

}  // namespace

void SetLanguageModule(std::shared_ptr<const ILanguageModule> module) {
    std::shared_ptr<const ILanguageModule> previous;
    {
        std::lock_guard lock(g_languageMutex);
        previous = std::exchange(g_languageModule, std::move(module));
    }
    // `previous` is released here, outside the lock, in case its destructor is slow.
}

std::shared_ptr<const ILanguageModule> GetLanguageModule() {
    std::lock_guard lock(g_languageMutex);
    return g_languageModule;
}

std::optional<std::wstring_view> FindEnglishText(unsigned id) {
    const auto& texts = EnglishTexts();
    const auto found = texts.find(id);
    if (found == texts.end()) {
        return std::nullopt;
    }
    return std::wstring_view(found->second);
}

std::vector<unsigned> EnglishTextIds() {
    std::vector<unsigned> ids;
    ids.reserve(EnglishTexts().size());
    for (const auto& [id, text] : EnglishTexts()) {
        ids.push_back(id);
    }
    return ids;
}

std::wstring LoadString(unsigned id) {
    if (const auto module = GetLanguageModule()) {
        if (auto text = module->FindText(id)) {
            return std::move(*text);
        }
    }
    return std::wstring(FindEnglishText(id).value_or(std::wstring_view()));
}

}  // namespace torvik::system
