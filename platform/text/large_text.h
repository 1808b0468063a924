// File: platform/text/large_text.h
//
// Room for texts of many megabytes. A fresh buffer of 40 MB costs ten thousand page faults in
// 4 KiB pages, more than converting or parsing the text it is made for; on huge pages it costs
// a few dozen. The kernel gives huge pages to memory that asks for them before it is first
// written, so the room is made, advised and only then filled.
//
//   std::wstring text;
//   ReserveLargeText(text, bytes.size());   // before appending the converted text
//
// Free-threaded; the advice is only advice and never fails a call.
#pragma once

#include <cstddef>
#include <string>

namespace torvik::text {

// Asks for huge pages for the whole 2 MiB pages inside [data, data + bytes).
void AdviseHugePages(void* data, std::size_t bytes);

// Makes room for `units` characters in `text`, keeping its content; a large room is advised
// for huge pages before the content moves into it.
template <class Char>
void ReserveLargeText(std::basic_string<Char>& text, std::size_t units) {
    constexpr std::size_t kLargeBytes = std::size_t{4} << 20;
    if (units <= text.capacity())
        return;
    if (units * sizeof(Char) < kLargeBytes) {
        text.reserve(units);
        return;
    }
    std::basic_string<Char> grown;
    grown.reserve(units);
    AdviseHugePages(grown.data(), grown.capacity() * sizeof(Char));
    grown.append(text);
    text.swap(grown);
}

}  // namespace torvik::text
