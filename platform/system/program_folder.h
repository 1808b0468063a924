// File: platform/system/program_folder.h
//
// Where the running program lives: the folder of its executable, beside which the web
// root ("www"), the language modules ("Lang") and the help ("Help") are found. Tests
// point it elsewhere with SetProgramFolderOverride. Free-threaded.
#pragma once

#include <filesystem>
#include <optional>

namespace torvik::system {

// The executable's full path (/proc/self/exe resolved); empty when it cannot be read.
std::filesystem::path ProgramFile();

// The override when one is set, else the folder of ProgramFile().
std::filesystem::path ProgramFolder();

// Replaces the folder ProgramFolder() answers; nullopt goes back to the real one.
void SetProgramFolderOverride(std::optional<std::filesystem::path> folder);

}  // namespace torvik::system
