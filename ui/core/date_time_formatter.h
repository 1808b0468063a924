// File: ui/core/date_time_formatter.h
//
// Date and time texts of the event log and the run log, laid out by the regional settings
// ("intl" section of the profile): the order of day, month and year, the separators, the
// short-date picture's digit counts, the 12/24-hour clock and the am/pm texts.
//
//   DateTimeFormatter& formatter = DateTimeFormatter::Process();
//   formatter.SetProfile(&profile);            // start-up
//   formatter.ReloadIntlSettings();            // and after every settings change
//   std::wstring when = formatter.FormatDate(time) + L" " + formatter.FormatTime(time, true);
//
// All operations are free-threaded; they serialise on the formatter's own lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/com/types.h"
#include "platform/system/profile.h"
#include "ui/core/intl_settings.h"

namespace torvik::ui {

// Room that the string forms below give a date or a time, as the run log does.
inline constexpr std::size_t kDateTimeBufferLength = 256;

class DateTimeFormatter {
public:
    // `profile` is borrowed and may be null (the defaults apply); see SetProfile.
    explicit DateTimeFormatter(const system::IProfile* profile = nullptr);

    DateTimeFormatter(const DateTimeFormatter&) = delete;
    DateTimeFormatter& operator=(const DateTimeFormatter&) = delete;

    // The formatter of the process, reloaded by the settings-change watcher.
    static DateTimeFormatter& Process();

    // Chooses the profile that ReloadIntlSettings reads; the caller keeps it alive until it is
    // replaced. Takes effect at the next reload.
    void SetProfile(const system::IProfile* profile);

    // Re-reads the "intl" section of the profile.
    void ReloadIntlSettings();

    // Writes the date of `time` as a terminated text into `buffer` of `size` characters; a
    // buffer too small for any date receives "#" characters instead. A null buffer or a size
    // of 0 is left alone.
    void FormatDate(const com::SYSTEMTIME& time, wchar_t* buffer, std::size_t size);

    // Writes the time of `time` rounded to the second (with seconds) or as hours and minutes,
    // in the same way as FormatDate.
    void FormatTime(const com::SYSTEMTIME& time, wchar_t* buffer, std::size_t size,
                    bool withSeconds);

    std::wstring FormatDate(const com::SYSTEMTIME& time);
    std::wstring FormatTime(const com::SYSTEMTIME& time, bool withSeconds);

private:
    void ReloadLocked();
    void ApplyLocked(const IntlSettings& settings);

    // Guards every member below. Taken by any thread for a format call or a reload; it is
    // the last lock in the order (the event view's lock may be held when it is taken), and
    // while it is held only the profile's own lock is taken, by the reload.
    std::mutex m_mutex;
    const system::IProfile* m_profile;
    IntlSettings m_settings;
    int m_dayWidth = 1;
    int m_monthWidth = 1;
    int m_yearWidth = 2;
    bool m_twoDigitYear = true;
    std::size_t m_dateLength = 0;  // 0 until the settings are first read
    std::size_t m_timeLength = 0;  // 0 until the settings are first read
};

}  // namespace torvik::ui
