// File: platform/system/string_table.h
//
// Every user-visible text by number. English is compiled in from res/strings/en.txt; a
// language module installed with SetLanguageModule replaces texts by number, and any text
// it lacks falls back to English. Lookups and installation are thread-safe.
//
//   std::wstring title = LoadString(10032);                   // "Server Properties"
//   std::wstring entry = LoadString(MenuTextId(101, 32801));  // "Co&nnect"
//   std::wstring button = LoadString(DialogTextId(405, 1003)); // "Default"
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::system {

// Texts of menu entries and dialog controls live beside the string table under ids of
// their own: a command's number already names its status-bar prompt, one command may show
// different texts in different menus, and control ids repeat from dialog to dialog.
inline constexpr unsigned kMenuTextFlag = 0x10000000u;
inline constexpr unsigned kDialogTextFlag = 0x20000000u;
inline constexpr unsigned kMaxResourceId = 0x0FFF;
// The control id that stands for a dialog's caption.
inline constexpr unsigned kDialogCaption = 0;

// The id of the text of command `commandId` in menu `menuId` (menuId <= kMaxResourceId).
constexpr unsigned MenuTextId(unsigned menuId, unsigned commandId) {
    return kMenuTextFlag | ((menuId & kMaxResourceId) << 16) | (commandId & 0xFFFFu);
}

// The id of the text of control `controlId` (kDialogCaption: the caption) of dialog
// `dialogId` (<= kMaxResourceId).
constexpr unsigned DialogTextId(unsigned dialogId, unsigned controlId) {
    return kDialogTextFlag | ((dialogId & kMaxResourceId) << 16) | (controlId & 0xFFFFu);
}

// A language's texts by number. Implementations are immutable once installed and are
// called from any thread at once.
class ILanguageModule {
public:
    virtual ~ILanguageModule() = default;
    // The module's text for `id`; nullopt when it has none (English is used then).
    virtual std::optional<std::wstring> FindText(unsigned id) const = 0;
};

// Installs the process-wide language module; null goes back to English only. Lookups in
// flight keep the module they started with alive.
void SetLanguageModule(std::shared_ptr<const ILanguageModule> module);
std::shared_ptr<const ILanguageModule> GetLanguageModule();

// The text of string `id` in the current language; "" when the id is unknown.
std::wstring LoadString(unsigned id);

// The compiled-in English text of `id`; nullopt when English has none.
std::optional<std::wstring_view> FindEnglishText(unsigned id);

// The ids of every compiled-in English text, in ascending order.
std::vector<unsigned> EnglishTextIds();

}  // namespace torvik::system
