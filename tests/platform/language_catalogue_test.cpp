// Every shipped language module against the English string table: each English text has a
// translation, and each translation takes the same arguments as its English text, so that
// no language can make a format call print the wrong thing. Ids without a usable
// translation are named.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/gettext_language_module.h"
#include "platform/system/string_table.h"
#include "platform/system/string_table_text.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace torvik::system {
namespace {

const std::filesystem::path kModules = TORVIK_LANG_BUILD_DIR;

std::vector<std::filesystem::path> ShippedModules() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kModules)) {
        if (entry.path().extension() == ".mo") {
            files.push_back(entry.path());
        }
    }
    return files;
}

TEST(LanguageCatalogues, GermanIsShipped) {
    EXPECT_TRUE(std::filesystem::is_regular_file(kModules / "de_DE.mo"));
}

TEST(LanguageCatalogues, TranslateEveryEnglishTextWithItsPlaceholders) {
    for (const auto& file : ShippedModules()) {
        SCOPED_TRACE(file.filename().string());
        const LanguageModuleFile module = LoadGettextLanguageModule(file);
        ASSERT_NE(module.module, nullptr) << module.error;
        for (const std::string& rejected : module.rejected) {
            ADD_FAILURE() << "entry left out: " << rejected;
        }
        for (const unsigned id : module.missingIds) {
            ADD_FAILURE() << "no translation for " << StringTableIdText(id) << " \""
                          << text::WideToUtf8(FindEnglishText(id).value_or(L"")) << "\"";
        }
        // The module's own check, made again from the outside on what it serves.
        for (const unsigned id : EnglishTextIds()) {
            const auto translation = module.module->FindText(id);
            if (translation) {
                const std::wstring_view english = *FindEnglishText(id);
                EXPECT_TRUE(text::PlaceholdersAgree(english, *translation))
                    << StringTableIdText(id) << ": \"" << text::WideToUtf8(*translation) << "\"";
            }
        }
    }
}

}  // namespace
}  // namespace torvik::system
