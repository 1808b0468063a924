#include "ui/csv/csv_item_file.h"

#include <cwctype>

#include "app/case_fold.h"
#include "platform/text/code_page.h"

namespace torvik::ui {
namespace {

constexpr std::wstring_view kLineEnd = L"\r\n";
constexpr wchar_t kQuote = L'"';

bool NeedsQuotes(std::wstring_view field) {
    return field.find_first_of(L",\"\r\n") != std::wstring_view::npos;
}

void AppendField(std::wstring& line, std::wstring_view field) {
    if (NeedsQuotes(field)) {
        line += QuoteCsvField(field);
    } else {
        line += field;
    }
}

std::wstring RowLine(const CsvItemRow& row) {
    std::wstring line = std::to_wstring(row.id);
    for (const std::wstring* field : {&row.name, &row.dataType, &row.description}) {
        line += L',';
        AppendField(line, *field);
    }
    line += kLineEnd;
    return line;
}

// The leading decimal integer of `text`, as the C run-time's atoi reads it (0 when none).
int LeadingInteger(std::wstring_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    long long value = 0;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        value = value * 10 + (text[pos] - L'0');
        if (value > 0x7FFFFFFFLL) {
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Reads records field by field from wide text. A record ends at an unquoted LF, CR LF or
// CR, or at the end of the text.
class CsvReader {
public:
    explicit CsvReader(std::wstring_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }

    // The next field into `field` (cleared first); true when another field of the same
    // record follows.
    bool ReadField(std::wstring& field) {
        field.clear();
        if (m_pos < m_text.size() && m_text[m_pos] == kQuote) {
            ReadQuotedPart(field);
        }
        const std::size_t end = m_text.find_first_of(L",\r\n", m_pos);
        const std::size_t stop = end == std::wstring_view::npos ? m_text.size() : end;
        field.append(m_text.substr(m_pos, stop - m_pos));
        m_pos = stop;
        if (m_pos < m_text.size() && m_text[m_pos] == L',') {
            ++m_pos;
            return true;
        }
        SkipLineEnd();
        return false;
    }

    // Skips what is left of the current record.
    void SkipRecord() {
        std::wstring ignored;
        while (ReadField(ignored)) {
        }
    }

private:
    // From the opening quote to the closing one; a doubled quote stands for one. Text after
    // the closing quote up to the next separator is kept as it stands.
    void ReadQuotedPart(std::wstring& field) {
        ++m_pos;
        while (m_pos < m_text.size()) {
            const std::size_t quote = m_text.find(kQuote, m_pos);
            if (quote == std::wstring_view::npos) {
                field.append(m_text.substr(m_pos));
                m_pos = m_text.size();
                return;
            }
            field.append(m_text.substr(m_pos, quote - m_pos));
            m_pos = quote + 1;
            if (m_pos < m_text.size() && m_text[m_pos] == kQuote) {
                field += kQuote;
                ++m_pos;
            } else {
                return;
            }
        }
    }

    void SkipLineEnd() {
        if (m_pos < m_text.size() && m_text[m_pos] == L'\r') {
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == L'\n') {
            ++m_pos;
        }
    }

    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

// The first line up to its line end, without it.
std::wstring_view FirstLine(std::wstring_view text) {
    return text.substr(0, text.find_first_of(L"\r\n"));
}

}  // namespace

std::wstring QuoteCsvField(std::wstring_view field) {
    std::wstring quoted(1, kQuote);
    for (const wchar_t c : field) {
        if (c == kQuote) {
            quoted += kQuote;
        }
        quoted += c;
    }
    quoted += kQuote;
    return quoted;
}

CsvWriteResult WriteCsvItemFile(std::span<const CsvItemRow> rows, unsigned codePage) {
    std::wstring text(kCsvItemHeader);
    text += kLineEnd;
    for (const CsvItemRow& row : rows) {
        text += RowLine(row);
    }
    CsvWriteResult result;
    bool lossy = false;
    result.bytes = text::WideToCodePage(text, codePage, &lossy);
    if (lossy) {
        // Rare: only then is it worth converting row by row to name how many rows lost text.
        for (const CsvItemRow& row : rows) {
            bool rowLossy = false;
            text::WideToCodePage(RowLine(row), codePage, &rowLossy);
            result.lossyRows += rowLossy ? 1 : 0;
        }
    }
    return result;
}

CsvItemFile ReadCsvItemFile(std::string_view bytes, unsigned codePage) {
    CsvItemFile file;
    const std::wstring text = text::CodePageToWide(bytes, codePage);
    const std::wstring_view header = FirstLine(text);
    if (!app::EqualsIgnoreCase(header, kCsvItemHeader)) {
        return file;
    }
    file.headerValid = true;
    CsvReader reader(std::wstring_view(text).substr(header.size()));
    reader.SkipRecord();  // the line end of the header
    std::wstring id;
    while (!reader.AtEnd()) {
        CsvItemRow& row = file.rows.emplace_back();
        if (reader.ReadField(id) && reader.ReadField(row.name) && reader.ReadField(row.dataType) &&
            reader.ReadField(row.description)) {
            reader.SkipRecord();
        }
        row.id = LeadingInteger(id);
    }
    return file;
}

}  // namespace torvik::ui
