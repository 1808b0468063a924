// File: ui/csv/csv_item_file.h
//
// The text layout of item list files: a header line "id,Name,DataType,Description", then one
// item a line with its row number, ItemID, data type name and description, in the ANSI code
// page, every line ended by CR LF. A field holding a comma, a double quote or a line break
// is written in double quotes with its quotes doubled, as spreadsheets do, so that it comes
// back whole; every other field is written as it stands, so a list without such characters
// keeps the plain layout byte for byte. Reading accepts LF, CR LF and CR line ends, quoted
// fields, and a last line without a line end. All functions are free-threaded.
//
//   std::string bytes = WriteCsvItemFile(rows, 1252);
//   CsvItemFile file = ReadCsvItemFile(bytes, 1252);
//   if (file.headerValid) for (const CsvItemRow& row : file.rows) ...
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::ui {

// The header line without its line end; read without regard to case.
inline constexpr std::wstring_view kCsvItemHeader = L"id,Name,DataType,Description";

// One item line. `id` is the row number (written 1, 2, ...; read and otherwise ignored).
struct CsvItemRow {
    int id = 0;
    std::wstring name;
    std::wstring dataType;
    std::wstring description;
    bool operator==(const CsvItemRow&) const = default;
};

struct CsvItemFile {
    // Whether the first line is the header; when not, `rows` stays empty.
    bool headerValid = false;
    // The item lines in file order, fields as they stand (blanks kept); missing fields are
    // empty, fields after the fourth are dropped.
    std::vector<CsvItemRow> rows;
};

struct CsvWriteResult {
    std::string bytes;
    // Rows with a character the code page cannot hold; it was written as "?".
    int lossyRows = 0;
};

// The whole file for `rows` (their ids are written as they are) in `codePage`.
CsvWriteResult WriteCsvItemFile(std::span<const CsvItemRow> rows, unsigned codePage);

// Reads a whole file in `codePage`.
CsvItemFile ReadCsvItemFile(std::string_view bytes, unsigned codePage);

// `field` as it is written: quoted when it holds a comma, a quote, CR or LF.
std::wstring QuoteCsvField(std::wstring_view field);

}  // namespace torvik::ui
