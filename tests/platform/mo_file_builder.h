// Builds gettext catalogues (.mo bytes) for tests, in either byte order, so that a test
// can make a module with exactly the entries, damage or layout it needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace torvik::test {

struct MoTestEntry {
    std::string key;  // "<msgctxt>\x04<msgid>", or a bare msgid ("" for the header)
    std::string translation;
};

// The key of an entry with context `id` and English text `english`.
inline std::string MoKey(const std::string& id, const std::string& english) {
    return id + '\x04' + english;
}

inline std::string BuildMoFile(const std::vector<MoTestEntry>& entries, bool bigEndian = false) {
    std::string out;
    const auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    const auto count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * count;
    std::uint32_t strings = translations + 8 * count;
    word(0x950412DEu);
    word(0);  // revision
    word(count);
    word(originals);
    word(translations);
    word(0);  // no hash table
    word(0);
    std::string pool;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
    for (const bool translated : {false, true}) {
        for (const MoTestEntry& entry : entries) {
            const std::string& text = translated ? entry.translation : entry.key;
            table.emplace_back(static_cast<std::uint32_t>(text.size()),
                               strings + static_cast<std::uint32_t>(pool.size()));
            pool += text;
            pool += '\0';
        }
    }
    for (const auto& [length, offset] : table) {
        word(length);
        word(offset);
    }
    return out + pool;
}

}  // namespace torvik::test
