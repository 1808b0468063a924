/*
 * Answers the hub core's start-up calls for a program without windows. Messages and open failures
 * go to the error stream under the service's name, and a failed open also sets a flag that can be
 * asked for after start-up.
 */
#include "main/service/service_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "main/service/command_line.h"
#include "platform/text/utf.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/language_startup.h"

namespace torvik::service {
namespace {

// Why `path` cannot be read as a file, in the system's words.
std::string ReasonNotReadable(const std::filesystem::path& path) {
    std::error_code error;
    // Tested first because a read-only open of a directory succeeds on Linux and would hide the
    // reason.
    if (std::filesystem::is_directory(path, error)) {
        return std::strerror(EISDIR);
    }
    // The path is opened again only to obtain errno, for example EACCES for a file without read
    // permission.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    // The file opens after all, so the system has no reason to offer.
    return "cannot be read";
}

}  // namespace

std::string OpenFailureText(const std::filesystem::path& path) {
    return std::string(kServiceName) + ": cannot open project file '" + path.string() +
           "': " + ReasonNotReadable(path);
}

void ServiceHost::ShowMessage(std::wstring_view text) {
    m_errors << kServiceName << ": " << text::WideToUtf8(text) << std::endl;
}

void ServiceHost::LoadLanguage(const std::filesystem::path& languageFolder, int language) {
    ui::LogLanguageProblems(
        ui::LoadStartupLanguage(m_languages, languageFolder, static_cast<std::uint32_t>(language)));
}

void ServiceHost::StartRegionalSettingsWatcher() {
    ui::DateTimeFormatter::Process().ReloadIntlSettings();
}

bool ServiceHost::CreateMainWindow(app::CVDocument&) {
    return true;
}

void ServiceHost::ReportOpenFailure(const std::filesystem::path& path) {
    m_openFailed = true;
    m_errors << OpenFailureText(path) << std::endl;
}

}  // namespace torvik::service
