// Feeds arbitrary blocks to the clipboard record readers as all three formats. The sanitizers
// catch any read past the block; the invariants catch a reader that claims more bytes than
// it was given or reads its own output back differently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/core/clipboard_records.h"

using namespace torvik;

namespace {

template <class Record, class Read, class Write>
void CheckRoundTrip(std::string_view block, Read read, Write write) {
    std::size_t consumed = 0;
    const std::optional<Record> record = read(block, &consumed);
    if (!record)
        return;
    if (consumed > block.size())
        std::abort();
    // Malformed UTF-16 becomes U+FFFD, so the first rewrite may differ from the block; from
    // then on the bytes must stay the same (compared as bytes: a NaN dead band is not equal
    // to itself as a float).
    const std::string again = write(*record);
    const std::optional<Record> reread = read(again, nullptr);
    if (!reread || write(*reread) != again)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip<ui::ServerRecord>(
        block, [](std::string_view b, std::size_t* c) { return ui::ReadServerRecord(b, c); },
        [](const ui::ServerRecord& r) { return ui::WriteServerRecord(r); });
    CheckRoundTrip<ui::GroupRecord>(
        block, [](std::string_view b, std::size_t* c) { return ui::ReadGroupRecord(b, c); },
        [](const ui::GroupRecord& r) { return ui::WriteGroupRecord(r); });
    CheckRoundTrip<std::vector<ui::ItemRecord>>(
        block, [](std::string_view b, std::size_t* c) { return ui::ReadItemList(b, c); },
        [](const std::vector<ui::ItemRecord>& r) { return ui::WriteItemList(r); });
    return 0;
}
