// Feeds arbitrary bytes to the language module reader as a gettext catalogue and checks that
// every text the module serves takes the same arguments as its English text, so that no
// catalogue, however damaged, can change what a format call expects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system/gettext_language_module.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = torvik::system::ReadGettextLanguageModule(bytes);
    if (file.module == nullptr) {
        return 0;
    }
    for (const unsigned id : torvik::system::EnglishTextIds()) {
        if (const auto text = file.module->FindText(id)) {
            if (!torvik::text::PlaceholdersAgree(*torvik::system::FindEnglishText(id), *text)) {
                std::abort();
            }
        }
    }
    return 0;
}
