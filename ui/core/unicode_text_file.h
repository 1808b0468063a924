// File: ui/core/unicode_text_file.h
//
// A text file written either as UTF-16LE with a byte-order mark (`modeUnicode`) or in a code
// page. Texts are written as they stand: line ends are the caller's (CR LF for the run log).
//
//   UnicodeTextFile file;
//   if (file.Create(path, UnicodeTextFile::modeUnicode)) {
//       file.WriteString(L"line\r\n");   // FF FE, then the UTF-16LE code units
//   }
//
// One thread at a time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace torvik::ui {

class UnicodeTextFile {
public:
    // Selects UTF-16LE with a byte-order mark instead of the code page.
    static constexpr unsigned modeUnicode = 0x20000;
    // The ANSI code page of the process.
    static constexpr int kAnsiCodePage = -1;

    UnicodeTextFile() = default;

    // Creates `path` empty (truncating an existing file) for writing with `flags`; returns
    // whether it could be created. A file already open is closed first.
    [[nodiscard]] bool Create(const std::filesystem::path& path, unsigned flags);

    // The code page of texts written without modeUnicode: a Windows code page number, or
    // kAnsiCodePage.
    void SetCodePage(int codePage) { m_codePage = codePage; }

    unsigned flags() const { return m_flags; }
    bool IsOpen() const { return m_file != nullptr; }

    // Writes `text`; in modeUnicode the byte-order mark goes first when nothing has been
    // written yet. Returns whether every byte was written.
    [[nodiscard]] bool WriteString(std::wstring_view text);

    // Flushes and closes the file; returns whether everything reached it. Closing a closed
    // file succeeds.
    [[nodiscard]] bool Close();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    [[nodiscard]] bool WriteBytes(std::string_view bytes);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    unsigned m_flags = 0;
    int m_codePage = kAnsiCodePage;
    std::size_t m_position = 0;
};

}  // namespace torvik::ui
