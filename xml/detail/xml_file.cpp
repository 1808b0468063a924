/*
 * Moves XML text between files and wide strings. Reading loads the whole file, settles the
 * encoding from a byte-order mark, then the declaration, then the look of the bytes, drops zero
 * units and converts. Writing makes the choice from the caller's flags, then the declaration in
 * the text, then UTF-8, and puts a mark in front where one applies. Both directions share the
 * table of marked forms, and they report steps and failures through the diagnostics object.
 */
#include "xml/detail/xml_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "platform/text/code_page.h"
#include "platform/text/utf.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

namespace torvik::xml::detail {

namespace {

// The encoding of a file without a byte-order mark is looked for in this much of its start.
constexpr std::size_t kDeclarationProbeBytes = 1024;
// The size of the stack buffer for one read, 65,536 bytes.
constexpr std::size_t kReadChunkBytes = 1 << 16;

// Ties a mark to its encoding name, its option flag and its code page. The marks hold no zero
// byte, so a view made from the literal has the full length.
struct FileForm {
    std::string_view mark;
    const wchar_t* encoding;
    unsigned flag;
    unsigned codePage;
};

// In the order they are checked, both when reading and when choosing the form to write.
constexpr FileForm kFileForms[] = {
    {"\xEF\xBB\xBF", L"UTF-8", kXmlUtf8Bom, text::kCodePageUtf8},
    {"\xFF\xFE", L"UTF-16LE", kXmlUtf16Le, text::kCodePageUtf16Le},
    {"\xFE\xFF", L"UTF-16BE", kXmlUtf16Be, text::kCodePageUtf16Be},
};

// Ignores the result of fclose, which is enough for reading and for early exits; the writer closes
// its file itself to see that result.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void RecordFileError(DiagnosticText& diagnostics, int error) {
    char buffer[256];
    const std::string_view message = strerror_r(error, buffer, sizeof buffer);  // GNU form
    // Keeps the first line of the message; without a newline, find gives npos and substr keeps it
    // whole.
    const std::wstring text = text::Utf8ToWide(message.substr(0, message.find('\n')));
    diagnostics.Add(L"file_error", {{L"msg", text}, {L"n", static_cast<std::uint64_t>(error)}});
}

bool IsUtf16(unsigned codePage) {
    return codePage == text::kCodePageUtf16Le || codePage == text::kCodePageUtf16Be;
}

bool IsWideForm(unsigned codePage) {
    return IsUtf16(codePage) || codePage == text::kCodePageUtf32Le ||
           codePage == text::kCodePageUtf32Be;
}

// Code pages whose converters cannot tell that a character was replaced.
bool ReportsConversionLoss(unsigned codePage) {
    // Lists the silent code pages and returns the opposite: 50221 gives false, 1252 gives true.
    const bool silent = (codePage >= 50220 && codePage <= 50222) || codePage == 50225 ||
                        codePage == 50227 || codePage == 50229 || codePage == 52936 ||
                        codePage == 54936 || (codePage >= 57002 && codePage <= 57011) ||
                        codePage == 65000 || codePage == 65001;
    return !silent;
}

// Appends the rest of the file to `bytes`, with room for the whole file made first so that a
// large file is copied once.
bool ReadAll(std::FILE* file, std::string& bytes) {
    // The size is just a hint for the reservation. If fstat fails or reports 0, as it may for a
    // pipe, the loop still reads to the end.
    struct stat status {};
    if (::fstat(::fileno(file), &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[kReadChunkBytes];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        bytes.append(chunk, got);
        // A short read means the end or an error, and ferror tells which. A file of exactly 65,536
        // bytes takes a second read that returns 0.
        if (got < sizeof chunk)
            return std::ferror(file) == 0;
    }
}

// Removes zero units (bytes, or aligned 16-bit units) from `bytes` after `from` and returns
// how many there were. Files rarely hold any: they are looked for before anything moves.
std::size_t RemoveZeroUnits(std::string& bytes, std::size_t from, std::size_t unitSize) {
    if (unitSize == 1) {
        const void* zero = std::memchr(bytes.data() + from, '\0', bytes.size() - from);
        if (zero == nullptr)
            return 0;
        const auto first = bytes.begin() + (static_cast<const char*>(zero) - bytes.data());
        // Starts at the first zero found, so the bytes before it are not touched.
        const auto kept = std::remove(first, bytes.end(), '\0');
        const auto removed = static_cast<std::size_t>(bytes.end() - kept);
        bytes.erase(kept, bytes.end());
        return removed;
    }
    std::size_t out = from;
    std::size_t i = from;
    // Steps in pairs from `from`, so a unit is dropped only when both bytes are zero, in either
    // byte order; 41 00 stays. `out` never passes `i`, which makes the in-place copy work. For FF
    // FE 41 00 00 00 42 with `from` 2, five bytes remain and the count is (7 - 5) / 2 = 1.
    for (; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '\0' && bytes[i + 1] == '\0')
            continue;
        bytes[out++] = bytes[i];
        bytes[out++] = bytes[i + 1];
    }
    if (i < bytes.size())
        bytes[out++] = bytes[i];  // an odd last byte
    const std::size_t removed = (bytes.size() - out) / 2;
    bytes.resize(out);
    return removed;
}

const FileForm* MarkedForm(std::string_view bytes) {
    for (const auto& form : kFileForms) {
        if (bytes.starts_with(form.mark))
            return &form;
    }
    return nullptr;
}

}  // namespace

// Checks the structure up to the first zero byte: the lead byte gives the number of following
// bytes, which need their high bit set. C3 A9 passes; E9 20 fails, as E9 calls for two such bytes.
// Empty and pure ASCII input pass.
bool LooksLikeUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != '\0') {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t following;
        if (lead < 0x80) {
            following = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            following = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            following = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            following = 3;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= following; ++k) {
            // The size test comes first, so a sequence cut off by the end of the input returns
            // false without reading past it.
            if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) & 0x80) == 0) {
                return false;
            }
        }
        i += following + 1;
    }
    return true;
}

bool ReadXmlFile(const std::filesystem::path& path, LoadedText& loaded,
                 DiagnosticText& diagnostics) {
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        RecordFileError(diagnostics, errno);
        return false;
    }
    std::string bytes;
    if (!ReadAll(file.get(), bytes)) {
        RecordFileError(diagnostics, errno);
        return false;
    }

    std::wstring encoding;
    std::size_t unitSize = 1;
    std::size_t markSize = 0;
    // Stays 0 for a file without a mark, which tells the caller that no marked form was found.
    loaded.form = 0;
    if (const FileForm* form = MarkedForm(bytes)) {
        loaded.form = form->flag;
        encoding = form->encoding;
        unitSize = IsUtf16(form->codePage) ? 2 : 1;
        markSize = form->mark.size();
        diagnostics.Add(L"bom", {{L"encoding", encoding}});
    } else {
        const std::string_view probe = std::string_view(bytes).substr(0, kDeclarationProbeBytes);
        // The encoding is not known yet, so the probe is read as UTF-8, which keeps the ASCII
        // characters of a declaration intact.
        encoding = DeclaredEncoding(text::Utf8ToWide(probe));
        // The declaration was read as single bytes, so a UTF-16 or UTF-32 name cannot be right
        // about this file; its bytes are taken as UTF-8.
        if (IsWideForm(EncodingCodePage(encoding)))
            encoding = L"UTF-8";
        // Markup without a declared encoding is taken as UTF-8 directly; the byte test further
        // down is left for content that starts otherwise.
        if (encoding.empty() && !bytes.empty() && bytes[0] == '<')
            encoding = L"UTF-8";
    }

    // Has to follow the mark check, which sets the unit size: removing single zero bytes from
    // UTF-16 would destroy its ASCII characters. The mark itself is skipped.
    if (const std::size_t removed = RemoveZeroUnits(bytes, markSize, unitSize); removed != 0) {
        diagnostics.Add(L"nulls_removed", {{L"count", static_cast<std::uint64_t>(removed)}});
    }
    // A view into `bytes`, which must not change from here on.
    const std::string_view content = std::string_view(bytes).substr(markSize);
    if (unitSize == 2) {
        if (loaded.form == kXmlUtf16Be)
            diagnostics.Add(L"endian_swap");
        loaded.text = text::CodePageToWide(
            content, loaded.form == kXmlUtf16Be ? text::kCodePageUtf16Be : text::kCodePageUtf16Le);
    } else {
        if (encoding.empty()) {
            // Reached with no mark, no declared name and no leading "<". If the test fails, the
            // name stays empty and is passed on like that.
            if (LooksLikeUtf8(content))
                encoding = L"UTF-8";
            diagnostics.Add(L"utf8_detection", {{L"encoding", encoding}});
        }
        loaded.text = text::CodePageToWide(content, EncodingCodePage(encoding));
        diagnostics.Add(L"converted_to", {{L"encoding", L"UTF-16"}});
    }
    // The length counts wide characters after conversion, not bytes in the file.
    diagnostics.Add(L"read", {{L"encoding", encoding},
                              {L"length", static_cast<std::uint64_t>(loaded.text.size())}});
    return true;
}

EncodedText EncodeXmlText(std::wstring_view text, unsigned flags, bool withMark,
                          DiagnosticText& diagnostics) {
    EncodedText encoded;
    unsigned codePage = 0;
    std::string_view mark;
    // A flag overrides what the text declares. If several are set, the first in table order wins,
    // so UTF-8 goes before UTF-16.
    const auto marked =
        std::find_if(std::begin(kFileForms), std::end(kFileForms),
                     [&](const FileForm& form) { return (flags & form.flag) != 0; });
    if (marked != std::end(kFileForms)) {
        encoded.encoding = marked->encoding;
        codePage = marked->codePage;
        mark = marked->mark;
    } else {
        encoded.encoding = DeclaredEncoding(text);
        if (encoded.encoding.empty())
            encoded.encoding = L"UTF-8";
        codePage = EncodingCodePage(encoded.encoding);
        // A reader finds UTF-16 only by its mark; a text declaring UTF-16 gets one.
        if (IsUtf16(codePage)) {
            // The indexes 1 and 2 depend on the order of kFileForms.
            mark = codePage == text::kCodePageUtf16Le ? kFileForms[1].mark : kFileForms[2].mark;
        }
    }

    if (!IsUtf16(codePage))
        diagnostics.Add(L"converted_from", {{L"encoding", L"UTF-16"}});
    // Loss is reported but does not stop the conversion; the converted bytes are still returned.
    bool lossy = false;
    const std::string converted = text::WideToCodePage(text, codePage, &lossy);
    if (lossy && ReportsConversionLoss(codePage)) {
        diagnostics.Add(L"conversion_loss", {{L"encoding", encoded.encoding}});
    }
    if (withMark)
        encoded.bytes = mark;
    encoded.bytes += converted;
    return encoded;
}

bool WriteXmlFile(const std::filesystem::path& path, std::wstring_view text, unsigned flags,
                  DiagnosticText& diagnostics) {
    const bool append = (flags & kXmlAppendFile) != 0;
    // "wb" empties an existing file at once, so a later failure does not bring the old content
    // back.
    FilePtr file(std::fopen(path.c_str(), append ? "ab" : "wb"));
    if (!file) {
        RecordFileError(diagnostics, errno);
        return false;
    }
    // The position after opening for append need not be the end, so it is moved there before
    // asking. A new or empty file gives false and still gets its mark.
    const bool hasContent =
        append && std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) > 0;
    // The file being appended to has its mark already.
    const EncodedText encoded = EncodeXmlText(text, flags, !hasContent, diagnostics);
    const bool written = std::fwrite(encoded.bytes.data(), 1, encoded.bytes.size(), file.get()) ==
                         encoded.bytes.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    // release() hands over the pointer so that the deleter does not close the file again.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        RecordFileError(diagnostics, errno);
        return false;
    }
    diagnostics.Add(L"write", {{L"encoding", encoded.encoding},
                               {L"length", static_cast<std::uint64_t>(text.size())}});
    return true;
}

}  // namespace torvik::xml::detail
