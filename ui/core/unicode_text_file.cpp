/*
 * Writes text to a file either as UTF-16LE or in a code page, as the flags given at creation
 * decide. Bytes pass through one function that advances the position, and a position of zero is
 * what triggers the byte order mark.
 */
#include "ui/core/unicode_text_file.h"

#include <string>

#include "platform/text/code_page.h"
#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";

}  // namespace

// Closes a file still open from an earlier call and drops its result; call Close() first if that
// matters.
bool UnicodeTextFile::Create(const std::filesystem::path& path, unsigned flags) {
    (void)Close();
    m_file.reset(std::fopen(path.c_str(), "wb"));
    m_flags = flags;
    m_position = 0;
    return m_file != nullptr;
}

bool UnicodeTextFile::WriteString(std::wstring_view text) {
    if (!m_file) {
        return false;
    }
    if ((m_flags & modeUnicode) == 0) {
        const unsigned codePage =
            m_codePage < 0 ? text::kCodePageAnsi : static_cast<unsigned>(m_codePage);
        return WriteBytes(text::WideToCodePage(text, codePage));
    }
    // The mark goes out with the first string, even an empty one; a file never written to stays
    // empty.
    if (m_position == 0 && !WriteBytes(kUtf16LeByteOrderMark)) {
        return false;
    }
    return WriteBytes(text::WideToUtf16Le(text));
}

bool UnicodeTextFile::WriteBytes(std::string_view bytes) {
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), m_file.get());
    m_position += written;
    return written == bytes.size();
}

bool UnicodeTextFile::Close() {
    if (!m_file) {
        return true;
    }
    const bool flushed = std::fflush(m_file.get()) == 0;
    // Runs even when the flush failed; release() gives up ownership so that the handle is not
    // closed twice.
    const bool closed = std::fclose(m_file.release()) == 0;
    return flushed && closed;
}

}  // namespace torvik::ui
