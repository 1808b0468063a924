// File: platform/system/string_table.h
//
// Every user-visible text by number. English is compiled in from res/; a language module
// (loaded later) may replace texts by number. Lookups are thread-safe.
#pragma once

#include <string>

namespace torvik::system {

// The text of string `id` in the current language; "" when the id is unknown.
std::wstring LoadString(unsigned id);

}  // namespace torvik::system
