// Feeds arbitrary bytes to the item list file reader (code page 1252) and checks that what it
// read survives the writer: writing the rows and reading them again gives the same rows, and
// a second write gives the same bytes as the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/csv/csv_item_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr unsigned kCodePage = 1252;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const torvik::ui::CsvItemFile file = torvik::ui::ReadCsvItemFile(bytes, kCodePage);
    if (!file.headerValid) {
        return 0;
    }
    const auto written = torvik::ui::WriteCsvItemFile(file.rows, kCodePage);
    const torvik::ui::CsvItemFile again = torvik::ui::ReadCsvItemFile(written.bytes, kCodePage);
    if (!again.headerValid || again.rows != file.rows ||
        torvik::ui::WriteCsvItemFile(again.rows, kCodePage).bytes != written.bytes) {
        std::abort();
    }
    return 0;
}
