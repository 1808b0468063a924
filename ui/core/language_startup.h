// File: ui/core/language_startup.h
//
// The user-interface language as both programs take it up: the language folders (the
// program's "Lang" and the installed data folder), the stored choice, and the event-log
// lines that say when a module is missing, unusable or incomplete. The chosen module
// serves every text loaded afterwards, in the desktop program and in the service alike.
//
//   auto problems = LoadStartupLanguage(languages, programFolder / "Lang", storedLanguage);
//   LogLanguageProblems(problems);   // once the event log is there
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/system/language_modules.h"

namespace torvik::ui {

// Profile place of the chosen language ("Setting"/"Language"; 0: the system's).
inline constexpr std::wstring_view kLanguageSection = L"Setting";
inline constexpr std::wstring_view kLanguageKey = L"Language";

// Looks in `languageFolder`, then in the installed data folder, and makes `storedLanguage`
// current; returns what went wrong, for LogLanguageProblems.
std::vector<system::LanguageProblem> LoadStartupLanguage(
    system::LanguageModules& languages, const std::filesystem::path& languageFolder,
    std::uint32_t storedLanguage);

// One event-log line (an error) per problem, in the language now current.
void LogLanguageProblems(std::span<const system::LanguageProblem> problems);

}  // namespace torvik::ui
