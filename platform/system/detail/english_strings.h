// File: platform/system/detail/english_strings.h
//
// The bytes of res/strings/en.txt, embedded at build time (cmake/EmbedStrings.cmake).
#pragma once

#include <cstddef>

namespace torvik::system::detail {

extern const unsigned char kEnglishStrings[];
extern const std::size_t kEnglishStringsSize;

}  // namespace torvik::system::detail
