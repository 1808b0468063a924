/*
 * Turns the bytes of a compiled gettext catalogue into entries that own their text. ParseMoCatalog
 * checks the magic number, which also settles the byte order of later reads, then the revision and
 * the string count, and then walks the tables of originals and translations in step. MoReader does
 * the bounds checks, and the first string that fails one ends the parse without a catalogue.
 */
#include "platform/system/mo_catalog.h"

#include <cstdint>
#include <cstring>

namespace torvik::system {
namespace {

constexpr std::uint32_t kMagic = 0x950412DEu;
constexpr std::uint32_t kSwappedMagic = 0xDE120495u;
// Header: magic, revision, string count, original table offset, translation table offset
// (then the hash table, which a reader that keeps every entry does not need).
constexpr std::size_t kHeaderBytes = 5 * 4;
constexpr std::size_t kTableEntryBytes = 2 * 4;
// Revisions 0 and 1 share this layout; a higher major revision may not.
constexpr std::uint32_t kMaxMajorRevision = 1;
// Separates msgctxt from msgid in a catalogue's keys.
constexpr char kContextSeparator = '\x04';

// Reverses the four bytes: 0x01020304 becomes 0x04030201.
std::uint32_t ByteSwap(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

class MoReader {
public:
    explicit MoReader(std::string_view bytes) : m_bytes(bytes) {}

    // Must come before the other reads: m_swapped is still false here, so the word is compared as
    // stored, and the result sets the byte order for the rest.
    bool ReadMagic() {
        std::uint32_t magic = 0;
        if (!ReadWord(0, &magic)) {
            return false;
        }
        m_swapped = magic == kSwappedMagic;
        return magic == kMagic || m_swapped;
    }

    bool ReadWord(std::size_t offset, std::uint32_t* value) const {
        // Testing the offset first keeps the unsigned subtraction from wrapping. In 20 bytes,
        // offset 16 leaves 4 and passes, while 17 leaves 3 and fails.
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4) {
            return false;
        }
        std::memcpy(value, m_bytes.data() + offset, 4);
        if (m_swapped) {
            *value = ByteSwap(*value);
        }
        return true;
    }

    // String `index` of the table at `tableOffset`.
    std::optional<std::string_view> ReadString(std::size_t tableOffset, std::size_t index) const {
        std::uint32_t length = 0;
        std::uint32_t offset = 0;
        // An entry is a length, then an offset: with the table at 28, string 2 has its length at
        // 44 and its offset at 48.
        const std::size_t entry = tableOffset + index * kTableEntryBytes;
        if (!ReadWord(entry, &length) || !ReadWord(entry + 4, &offset) || offset > m_bytes.size() ||
            m_bytes.size() - offset < std::size_t{length}) {
            return std::nullopt;
        }
        return m_bytes.substr(offset, length);
    }

private:
    std::string_view m_bytes;
    bool m_swapped = false;
};

std::optional<MoCatalog> Fail(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return std::nullopt;
}

// The text up to the first NUL: the singular of a plural pair, the first plural form.
std::string_view FirstForm(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

std::optional<MoCatalog> ParseMoCatalog(std::string_view bytes, std::string* error) {
    MoReader reader(bytes);
    if (bytes.size() < kHeaderBytes || !reader.ReadMagic()) {
        return Fail(error, "not a gettext catalogue");
    }
    std::uint32_t revision = 0;
    std::uint32_t count = 0;
    std::uint32_t originals = 0;
    std::uint32_t translations = 0;
    // The size check above covers these four words, so their results need no test.
    reader.ReadWord(4, &revision);
    reader.ReadWord(8, &count);
    reader.ReadWord(12, &originals);
    reader.ReadWord(16, &translations);
    // The high half is the major revision: 0x00010002 passes as 1, 0x00020000 is refused as 2.
    if ((revision >> 16) > kMaxMajorRevision) {
        return Fail(error,
                    "catalogue revision " + std::to_string(revision >> 16) + " is not supported");
    }
    // Each string takes 8 bytes in a table, so an 80-byte file can describe at most 10; this also
    // bounds the reserve below.
    if (count > bytes.size() / kTableEntryBytes) {
        return Fail(error, "string count exceeds the file");
    }
    MoCatalog catalog;
    catalog.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto original = reader.ReadString(originals, i);
        const auto translation = reader.ReadString(translations, i);
        if (!original || !translation) {
            return Fail(error, "string " + std::to_string(i) + " lies outside the file");
        }
        if (original->empty()) {
            catalog.header = std::string(*translation);
            continue;
        }
        MoEntry entry;
        std::string_view key = FirstForm(*original);
        // A key of "menu", the separator and "Open" gives context "menu" and original "Open"; a
        // separator at the very start gives an empty context with hasContext set.
        if (const std::size_t separator = key.find(kContextSeparator);
            separator != std::string_view::npos) {
            entry.hasContext = true;
            entry.context = std::string(key.substr(0, separator));
            key.remove_prefix(separator + 1);
        }
        entry.original = std::string(key);
        entry.translation = std::string(FirstForm(*translation));
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

}  // namespace torvik::system
