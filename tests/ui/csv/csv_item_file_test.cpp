// The layout of item list files: the plain layout byte for byte, quoting of fields that
// would otherwise be cut, the code page, and the line ends and headers a reader meets.
#include "ui/csv/csv_item_file.h"

#include <gtest/gtest.h>

#include "platform/text/code_page.h"

namespace torvik::ui {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in torvik::ui
// with the row type; inside the unnamed namespace below it would not be found. The texts go out as
// UTF-8 so that a failed comparison can be read, and the brackets make leading and trailing blanks
// visible.
void PrintTo(const CsvItemRow& row, std::ostream* out) {
    *out << row.id << " [" << text::WideToCodePage(row.name, text::kCodePageUtf8) << "] ["
         << text::WideToCodePage(row.dataType, text::kCodePageUtf8) << "] ["
         << text::WideToCodePage(row.description, text::kCodePageUtf8) << "]";
}

namespace {

constexpr unsigned kCp1252 = text::kCodePageWindows1252;
constexpr unsigned kCp932 = 932;

TEST(CsvItemFile, WritesThePlainLayoutByteForByteWhenNoFieldNeedsQuotes) {
    const CsvItemRow rows[] = {{1, L"Random.Int4", L"Long", L"Pump north"},
                               {2, L"Tank\u00e4.Level", L"Double Array", L""}};
    const CsvWriteResult file = WriteCsvItemFile(rows, kCp1252);
    // The whole file is compared, header and CR LF line ends included. The a-umlaut becomes the
    // single byte E4 of code page 1252, and the empty description of row 2 still leaves its comma,
    // so each line has four fields.
    EXPECT_EQ(file.bytes,
              "id,Name,DataType,Description\r\n"
              "1,Random.Int4,Long,Pump north\r\n"
              "2,Tank\xE4.Level,Double Array,\r\n");
    EXPECT_EQ(file.lossyRows, 0);
}

TEST(CsvItemFile, QuotesFieldsWithCommasQuotesAndLineBreaksAndReadsThemBack) {
    // Each row forces quotes for a different reason: a comma, a quote inside the text, quotes at
    // both ends, line breaks, and a field that is nothing but a comma. Row 4 adds characters
    // beyond ASCII that code page 1252 can hold, so the comparison at the end can demand equality.
    const CsvItemRow rows[] = {
        {1, L"Line1,Pump", L"Long", L"Pump, north"},
        {2, L"Say \"hi\"", L"String", L"\"quoted\" at both ends, too\""},
        {3, L"Tank", L"Double", L"two\r\nlines and a lone\rCR"},
        {4, L"Gr\u00fc\u00dfe.\u20ac", L"Float", L"caf\u00e9, \u00bd"},  // all in 1252
        {5, L"", L"Native", L","},
    };
    const CsvWriteResult file = WriteCsvItemFile(rows, kCp1252);
    EXPECT_NE(file.bytes.find("1,\"Line1,Pump\",Long,\"Pump, north\"\r\n"), std::string::npos);
    // Inside a quoted field each quote is doubled, and one more pair encloses the field. A
    // description that itself starts and ends with a quote therefore starts and ends with three in
    // the file.
    EXPECT_NE(file.bytes.find("2,\"Say \"\"hi\"\"\",String,\"\"\"quoted\"\" at both ends, "
                              "too\"\"\"\r\n"),
              std::string::npos);
    const CsvItemFile read = ReadCsvItemFile(file.bytes, kCp1252);
    ASSERT_TRUE(read.headerValid);
    // The ids are compared too, and so are the CR LF and the lone CR in row 3, which must come
    // back as they were and not as new rows.
    EXPECT_EQ(read.rows, std::vector<CsvItemRow>(std::begin(rows), std::end(rows)));
}

TEST(CsvItemFile, WritesCharactersOutsideTheCodePageAsQuestionMarksAndCountsTheirRows) {
    const CsvItemRow rows[] = {{1, L"\u03a9.Ohm", L"Long", L"\u4e2d, middle"},
                               {2, L"Plain", L"Long", L"fine \u00e4"},
                               {3, L"Also", L"Long", L"\u2603"}};
    const CsvWriteResult file = WriteCsvItemFile(rows, kCp1252);
    // The count is of rows, not of characters: row 1 loses two characters and row 3 loses one,
    // which makes 2 and not 3.
    EXPECT_EQ(file.lossyRows, 2);
    const CsvItemFile read = ReadCsvItemFile(file.bytes, kCp1252);
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[0].name, L"?.Ohm");
    EXPECT_EQ(read.rows[0].description, L"?, middle");
    EXPECT_EQ(read.rows[1].description, L"fine \u00e4");

    // The same text in a code page that holds it comes back whole.
    const CsvItemRow japanese[] = {{1, L"\u30dd\u30f3\u30d7", L"Long", L"\u4e2d, \u5317"}};
    // Code page 932 stores these characters as two bytes each, so this also shows that the reader
    // decodes multibyte text without splitting it.
    const CsvWriteResult jp = WriteCsvItemFile(japanese, kCp932);
    EXPECT_EQ(jp.lossyRows, 0);
    EXPECT_EQ(ReadCsvItemFile(jp.bytes, kCp932).rows[0], japanese[0]);
}

TEST(CsvItemFile, ReadsTheLinesAReaderMeets) {
    struct Case {
        const char* why;
        std::string bytes;
        bool headerValid;
        std::vector<CsvItemRow> rows;
    };
    // The header is matched without regard to case but otherwise exactly: a trailing blank or a
    // byte-order mark makes it invalid, and then no rows are returned even though a good row
    // follows. Rows are read leniently instead: an id that is missing or not a number becomes 0,
    // and missing fields become empty.
    const Case cases[] = {
        {"CR LF as written",
         "id,Name,DataType,Description\r\n1,A,Long,d\r\n",
         true,
         {{1, L"A", L"Long", L"d"}}},
        {"LF only",
         "id,Name,DataType,Description\n1,A,Long,d\n2,B,Short,e\n",
         true,
         {{1, L"A", L"Long", L"d"}, {2, L"B", L"Short", L"e"}}},
        {"lone CR of old editors",
         "id,Name,DataType,Description\r1,A,Long,d\r",
         true,
         {{1, L"A", L"Long", L"d"}}},
        {"last line without a line end is read",
         "id,Name,DataType,Description\n1,A,,\n2,B",
         true,
         {{1, L"A", L"", L""}, {2, L"B", L"", L""}}},
        {"header in capitals",
         "ID,NAME,DATATYPE,DESCRIPTION\n7,A,Long,d\n",
         true,
         {{7, L"A", L"Long", L"d"}}},
        {"header only, no line end", "id,name,datatype,description", true, {}},
        {"header with a trailing blank", "id,Name,DataType,Description \n1,A,Long,d\n", false, {}},
        {"UTF-8 byte-order mark before the header",
         "\xEF\xBB\xBFid,Name,DataType,Description\n1,A,Long,d\n",
         false,
         {}},
        {"empty file", "", false, {}},
        {"missing fields read empty, the id as 0, fields after the fourth are dropped",
         "id,Name,DataType,Description\n,A\nx,B,Long,d,extra,\"more\"\n",
         true,
         {{0, L"A", L"", L""}, {0, L"B", L"Long", L"d"}}},
        {"blank line reads as a row without a name",
         "id,Name,DataType,Description\n\n1,A\n",
         true,
         {{0, L"", L"", L""}, {1, L"A", L"", L""}}},
        {"blanks are kept for the import rules to trim",
         "id,Name,DataType,Description\n"
         " 3 ,  A  , Long , d \n",
         true,
         {{3, L"  A  ", L" Long ", L" d "}}},
        {"quoted field with a line break and text after its closing quote",
         "id,Name,DataType,Description\n1,\"A\nB\"x,Long,\"unterminated, at the end",
         true,
         {{1, L"A\nBx", L"Long", L"unterminated, at the end"}}},
        {"a quote inside an unquoted field is kept",
         "id,Name,DataType,Description\n"
         "1,5\" pipe,Long,d\n",
         true,
         {{1, L"5\" pipe", L"Long", L"d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CsvItemFile file = ReadCsvItemFile(c.bytes, kCp1252);
        EXPECT_EQ(file.headerValid, c.headerValid);
        EXPECT_EQ(file.rows, c.rows);
    }
}

}  // namespace
}  // namespace torvik::ui
