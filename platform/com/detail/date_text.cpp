/*
 * Turns a DATE into text and back by way of SYSTEMTIME fields, leaving calendar arithmetic to the
 * variant_time functions. To parse, one Reader moves across the trimmed text: ReadDate tries the
 * date forms, ReadTime takes a time, and both fill the same SYSTEMTIME. They check mainly the
 * shape of the text and leave it to SystemTimeToVariantTime to accept or refuse the fields.
 */
#include "platform/com/detail/date_text.h"

#include <cwctype>

#include "platform/com/detail/number_text.h"
#include "platform/com/variant_time.h"

namespace torvik::com::detail {
namespace {

// Day 0 of DATE. ParseDateText presets this date and FormatDateText omits it, so a time on its own
// survives a round trip.
constexpr WORD kEpochYear = 1899;
constexpr WORD kEpochMonth = 12;
constexpr WORD kEpochDay = 30;

// A small reader over the text: numbers of a bounded digit count, literal characters, blanks.
class Reader {
public:
    explicit Reader(std::wstring_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }
    std::size_t Position() const { return m_pos; }
    void Rewind(std::size_t pos) { m_pos = pos; }

    // Stops after `maxDigits` and leaves further digits for the next read. A failed call does not
    // restore the position, so the caller must rewind or give up.
    bool Number(unsigned minDigits, unsigned maxDigits, unsigned* value) {
        unsigned digits = 0;
        unsigned result = 0;
        while (m_pos < m_text.size() && digits < maxDigits && m_text[m_pos] >= L'0' &&
               m_text[m_pos] <= L'9') {
            result = result * 10 + static_cast<unsigned>(m_text[m_pos] - L'0');
            ++m_pos;
            ++digits;
        }
        *value = result;
        return digits >= minDigits;
    }
    // Ignores case, so "pm" and a "t" separator match too. The position moves only on a match.
    bool Literal(wchar_t c) {
        if (m_pos < m_text.size() && std::towupper(static_cast<wint_t>(m_text[m_pos])) ==
                                         std::towupper(static_cast<wint_t>(c))) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // True when at least one blank was skipped.
    bool Blanks() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && std::iswspace(static_cast<wint_t>(m_text[m_pos])))
            ++m_pos;
        return m_pos != start;
    }

private:
    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

bool ReadDate(Reader& in, SYSTEMTIME* st) {
    const std::size_t start = in.Position();
    unsigned a = 0, b = 0, c = 0;
    if (in.Number(1, 2, &a) && in.Literal(L'/') && in.Number(1, 2, &b) && in.Literal(L'/') &&
        in.Number(4, 4, &c)) {
        st->wMonth = static_cast<WORD>(a);
        st->wDay = static_cast<WORD>(b);
        st->wYear = static_cast<WORD>(c);
        return true;
    }
    // The first form may have used up characters: "2024-01-05" loses "20" to the month before the
    // slash fails to match.
    in.Rewind(start);
    if (in.Number(4, 4, &a) && in.Literal(L'-') && in.Number(2, 2, &b) && in.Literal(L'-') &&
        in.Number(2, 2, &c)) {
        st->wYear = static_cast<WORD>(a);
        st->wMonth = static_cast<WORD>(b);
        st->wDay = static_cast<WORD>(c);
        return true;
    }
    // ParseDateText runs ReadTime next on the same text, so "10:30" must get its "10" back.
    in.Rewind(start);
    return false;
}

bool ReadTime(Reader& in, SYSTEMTIME* st) {
    unsigned hour = 0, minute = 0, second = 0;
    if (!in.Number(1, 2, &hour) || !in.Literal(L':') || !in.Number(2, 2, &minute))
        return false;
    // A colon after the minutes commits to seconds, so "1:30:" fails.
    if (in.Literal(L':') && !in.Number(2, 2, &second))
        return false;
    in.Blanks();
    const bool pm = in.Literal(L'P');
    if (pm || in.Literal(L'A')) {
        if (!in.Literal(L'M') || hour < 1 || hour > 12)
            return false;
        // Taking 12 to 0 before adding the offset makes 12 AM hour 0, 12 PM hour 12 and 1 PM hour
        // 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    st->wHour = static_cast<WORD>(hour);
    st->wMinute = static_cast<WORD>(minute);
    st->wSecond = static_cast<WORD>(second);
    return true;
}

std::wstring TwoDigits(unsigned value) {
    return std::wstring{static_cast<wchar_t>(L'0' + value / 10),
                        static_cast<wchar_t>(L'0' + value % 10)};
}

}  // namespace

std::optional<std::wstring> FormatDateText(DATE value) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(value, &st))
        return std::nullopt;
    const bool isEpochDay =
        st.wYear == kEpochYear && st.wMonth == kEpochMonth && st.wDay == kEpochDay;
    const bool isMidnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const unsigned hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    const std::wstring time = std::to_wstring(hour12) + L":" + TwoDigits(st.wMinute) + L":" +
                              TwoDigits(st.wSecond) + (st.wHour < 12 ? L" AM" : L" PM");
    if (isEpochDay)
        return time;
    const std::wstring date = std::to_wstring(st.wMonth) + L"/" + std::to_wstring(st.wDay) + L"/" +
                              std::to_wstring(st.wYear);
    return isMidnight ? date : date + L" " + time;
}

std::optional<DATE> ParseDateText(std::wstring_view text) {
    Reader in(TrimBlanks(text));
    SYSTEMTIME st{};
    st.wYear = kEpochYear;
    st.wMonth = kEpochMonth;
    st.wDay = kEpochDay;
    const bool hasDate = ReadDate(in, &st);
    if (hasDate && !in.AtEnd()) {
        // The separator is a single T or a run of blanks, not both.
        const bool separated = in.Literal(L'T') || in.Blanks();
        if (!separated || !ReadTime(in, &st))
            return std::nullopt;
    } else if (!hasDate && !ReadTime(in, &st)) {
        return std::nullopt;
    }
    DATE result = 0;
    // Leftover characters refuse the whole text, even after a valid date and time.
    if (!in.AtEnd() || !SystemTimeToVariantTime(&st, &result))
        return std::nullopt;
    return result;
}

}  // namespace torvik::com::detail
