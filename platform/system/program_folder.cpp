/*
 * Gives the folder of the running executable, read from the Linux /proc link, unless an override
 * is set; setting the override to nullopt brings the executable's folder back.
 */
#include "platform/system/program_folder.h"

#include <mutex>

namespace torvik::system {
namespace {

// Guards g_override; a leaf lock.
std::mutex g_overrideMutex;
std::optional<std::filesystem::path> g_override;

}  // namespace

std::filesystem::path ProgramFile() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without an override, a failed read makes ProgramFolder's result empty too.
    return error ? std::filesystem::path() : file;
}

std::filesystem::path ProgramFolder() {
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override) {
            return *g_override;
        }
    }
    return ProgramFile().parent_path();
}

void SetProgramFolderOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(folder);
}

}  // namespace torvik::system
