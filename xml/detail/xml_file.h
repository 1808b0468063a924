// File: xml/detail/xml_file.h
//
// Reading and writing document files in their encodings: byte-order marks, declared
// encodings, the UTF-8 check and conversion through the code pages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "xml/detail/diagnostic_text.h"

namespace torvik::xml::detail {

struct LoadedText {
    std::wstring text;
    unsigned form = 0;  // the document flag of the file's byte-order mark, 0 without one
};

// Reads the whole file and converts it to wide text; false when it cannot be opened or read.
bool ReadXmlFile(const std::filesystem::path& path, LoadedText& loaded,
                 DiagnosticText& diagnostics);

struct EncodedText {
    std::string bytes;
    std::wstring encoding;  // the name of the encoding used
};

// `text` as bytes in the form `flags` select (the append flag aside), with the form's
// byte-order mark first when `withMark`.
EncodedText EncodeXmlText(std::wstring_view text, unsigned flags, bool withMark,
                          DiagnosticText& diagnostics);

// Writes `text` in the form `flags` select; false when the file cannot be created or written.
bool WriteXmlFile(const std::filesystem::path& path, std::wstring_view text, unsigned flags,
                  DiagnosticText& diagnostics);

// True when the bytes up to the end or a zero byte form UTF-8 sequences by their lead bytes:
// a lead byte 110xxxxx, 1110xxxx or 11110xxx followed by that many bytes with the top bit set.
bool LooksLikeUtf8(std::string_view bytes);

}  // namespace torvik::xml::detail
