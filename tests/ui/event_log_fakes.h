// Test doubles for the event log core: a clock that tells a set time and a temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "platform/com/types.h"
#include "ui/core/local_clock.h"

namespace torvik::ui::testing {

// The values are cast to WORD without a range check, so the caller must pass a real date and time.
inline com::SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second,
                                int milliseconds) {
    com::SYSTEMTIME time;
    time.wYear = static_cast<com::WORD>(year);
    time.wMonth = static_cast<com::WORD>(month);
    time.wDay = static_cast<com::WORD>(day);
    time.wHour = static_cast<com::WORD>(hour);
    time.wMinute = static_cast<com::WORD>(minute);
    time.wSecond = static_cast<com::WORD>(second);
    time.wMilliseconds = static_cast<com::WORD>(milliseconds);
    return time;
}

// The time stands still until Set is called. An empty optional is handed on as it is, so a test
// can also have a clock that tells no time.
class FakeLocalClock final : public ILocalClock {
public:
    explicit FakeLocalClock(std::optional<com::SYSTEMTIME> now) : m_now(now) {}

    // Returns a copy made under the lock, so threads may read the time while another one sets it.
    std::optional<com::SYSTEMTIME> Now() const override {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }
    void Set(std::optional<com::SYSTEMTIME> now) {
        const std::lock_guard lock(m_mutex);
        m_now = now;
    }

private:
    mutable std::mutex m_mutex;  // guards m_now; a leaf lock
    std::optional<com::SYSTEMTIME> m_now;
};

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "torvik-ui-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, hence the writable string. If it
        // fails, m_path stays empty.
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code error;
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(m_path, error);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace torvik::ui::testing
