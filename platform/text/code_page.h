// File: platform/text/code_page.h
//
// Windows code pages on Linux: conversion between the program's wide text and the bytes of a
// code page given by its Windows number (1252, 932, 28591, 65001 ...), and the process-wide
// "ANSI code page" that CSV files, tag names and legacy texts use.
//
// UTF-8 (65001), UTF-16 (1200 LE, 1201 BE) and UTF-32 (12000 LE, 12001 BE) are converted here
// directly; every other code page goes through glibc's iconv under the name that
// `CodePageIconvName` gives. Conversions never fail: a character the code page cannot hold is
// written as "?" (and reported through `lossy`), a byte sequence it cannot decode reads as "?".
// Code page 0 (`kCodePageAnsi`) means the current ANSI code page.
//
//   std::string bytes = WideToCodePage(L"caf\u00e9", 1252);   // "caf\xE9"
//   std::wstring text = CodePageToWide(bytes, 1252);           // L"caf\u00e9"
//
// All functions are free-threaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik::text {

inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePageUtf16Le = 1200;
inline constexpr unsigned kCodePageUtf16Be = 1201;
inline constexpr unsigned kCodePageWindows1252 = 1252;
inline constexpr unsigned kCodePageUtf32Le = 12000;
inline constexpr unsigned kCodePageUtf32Be = 12001;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Returns `text` in the bytes of `codePage`; sets *lossy (when given) to whether any character
// had to be replaced by "?". An unavailable code page converts as the ANSI code page.
std::string WideToCodePage(std::wstring_view text, unsigned codePage, bool* lossy = nullptr);

// Returns the wide text of `bytes` read in `codePage`; undecodable bytes become "?" (U+FFFD
// for the UTF forms). An unavailable code page converts as the ANSI code page.
std::wstring CodePageToWide(std::string_view bytes, unsigned codePage);

// Returns whether `codePage` can be converted on this system (0 counts as the ANSI code page).
bool IsCodePageAvailable(unsigned codePage);

// Returns the iconv name used for `codePage`, or nothing for a code page without one.
std::optional<std::string_view> CodePageIconvName(unsigned codePage);

// The ANSI code page. The default follows the environment's locale (LC_ALL, LC_CTYPE, LANG):
// a legacy character set maps to its Windows code page (ISO-8859-2 to 1250, EUC-JP to 932
// ...); a UTF-8 or unknown one maps by the locale's language as Windows would choose it (ja to
// 932, ru to 1251 ...), and to 1252 for every other language and for the C locale.
// `SetAnsiCodePage` ignores code pages that are not available.
void SetAnsiCodePage(unsigned codePage);
unsigned GetAnsiCodePage();

}  // namespace torvik::text
