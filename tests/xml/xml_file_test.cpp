/*
 * Runs CXmlDocument against real files and compares bytes, text, form flags and diagnostics. The
 * fixture gives each test its own empty folder; a test then writes raw bytes or sets a text, and
 * loads or saves through the document. The cases cover loading by byte order mark, by declaration
 * and by the bytes themselves, and saving by flags or by declaration. Byte strings that hold zeros
 * are built with an explicit length, since a plain literal would end at its first zero.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/code_page.h"
#include "xml/xml_document.h"

namespace torvik::xml {
namespace {

namespace fs = std::filesystem;

class XmlFile : public testing::Test {
protected:
    // The folder carries the name of the running test, so the tests of this fixture do not share
    // files. Removing it first clears whatever an interrupted run left behind.
    void SetUp() override {
        m_folder = fs::path(testing::TempDir()) /
                   ("xml_file_" +
                    std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_path = m_folder / "doc.xml";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Binary mode keeps line ends as given. The temporary stream is destroyed at the end of the
    // statement, which flushes and closes the file before a test loads it.
    void Write(const std::string& bytes) const { std::ofstream(m_path, std::ios::binary) << bytes; }
    // Gives the raw bytes without skipping white space, and an empty string when the file cannot
    // be opened.
    std::string Read() const {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
    fs::path m_path;
};

TEST_F(XmlFile, RoundTripsEachForm) {
    struct Row {
        const char* name;
        std::string bytes;  // the file
        std::wstring text;  // what loads
        unsigned form;      // the flags it leaves
    };
    // The UTF-16BE row ends in a surrogate pair, D8 3D DE 00, to show that a character beyond 16
    // bits survives both ways: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const Row rows[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF<a>\xE2\x82\xAC</a>", L"<a>\u20ac</a>", kXmlUtf8Bom},
        {"UTF-16LE with mark", std::string("\xFF\xFE<\0a\0/\0>\0\xAC\x20", 12), L"<a/>\u20ac",
         kXmlUtf16Le},
        {"UTF-16BE with mark", std::string("\xFE\xFF\0<\0a\0/\0>\xD8\x3D\xDE\x00", 14),
         L"<a/>\U0001F600", kXmlUtf16Be},
        {"UTF-8 by its first byte", "<a>\xC3\xA9</a>", L"<a>\u00e9</a>", 0},
        {"declared windows-1252",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\xE9</a>",
         L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\u20ac\u00e9</a>", 0},
        {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xA4</a>",
         L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00a4</a>", 0},
        {"declared Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xFA</a>",
         L"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\u65e5</a>", 0},
        {"leading space, valid UTF-8", " \n<a>\xC3\xA9</a>", L" \n<a>\u00e9</a>", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Write(row.bytes);
        CXmlDocument doc;
        doc.SetDocumentFlags(kXmlFileForms);  // replaced by the file's form
        EXPECT_TRUE(doc.LoadFile(m_path));
        EXPECT_EQ(doc.GetDocumentText(), row.text);
        EXPECT_EQ(doc.GetDocumentFlags(), row.form);
        // With the loaded file gone, the bytes read back below can come only from SaveFile.
        fs::remove(m_path);
        EXPECT_TRUE(doc.SaveFile(m_path));
        EXPECT_EQ(Read(), row.bytes);
        EXPECT_EQ(doc.GetFileBytes(), row.bytes);
    }
}

TEST_F(XmlFile, LeadingSpaceAndLatin1BytesReadThroughTheAnsiCodePage) {
    // The ANSI code page outlives this test, so the old one is put back at the end. EXPECT macros
    // do not leave the test early, so a failed check still reaches that line.
    const unsigned ansi = text::GetAnsiCodePage();
    text::SetAnsiCodePage(1252);
    // The space keeps the file from starting with a tag, and E9 followed by '<' is not valid
    // UTF-8, so the two UTF-8 rows without a mark in the table above do not apply here.
    Write(" <a>caf\xE9</a>");
    CXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(m_path));
    EXPECT_EQ(doc.GetDocumentText(), L" <a>caf\u00e9</a>");
    text::SetAnsiCodePage(ansi);
}

TEST_F(XmlFile, SavesInTheDeclaredEncodingWithoutAMark) {
    CXmlDocument doc;
    doc.SetDocumentText(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u20ac</a>");
    EXPECT_TRUE(doc.SaveFile(m_path));
    // ISO-8859-1 has 00E9 as the byte E9 but no euro sign, which becomes '?'. The save still
    // succeeds, and the loss shows up in the diagnostic.
    EXPECT_EQ(Read(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9?</a>");
    EXPECT_NE(doc.GetDiagnosticText().find(L"<conversion_loss"), std::wstring::npos);

    doc.SetDocumentText(L"<?xml encoding=\"UTF-32\"?><a>\U0001F600</a>");
    EXPECT_TRUE(doc.SaveFile(m_path));
    EXPECT_EQ(Read().substr(0, 8), std::string("<\0\0\0?\0\0\0", 8));
    // The last 20 bytes are five characters of four bytes each: the emoji and the end tag. 0x1F600
    // with its low byte first is 00 F6 01 00.
    EXPECT_EQ(Read().substr(Read().size() - 20, 8), std::string("\x00\xF6\x01\x00<\0\0\0", 8));

    doc.SetDocumentText(L"<a>\u00e9</a>");  // no declaration: UTF-8
    EXPECT_TRUE(doc.SaveFile(m_path));
    EXPECT_EQ(Read(), "<a>\xC3\xA9</a>");
}

TEST_F(XmlFile, ADeclaredUtf16TextIsWrittenWithItsMark) {
    CXmlDocument doc;
    doc.SetDocumentText(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>");
    EXPECT_TRUE(doc.SaveFile(m_path));
    // No flag was set here: the declaration alone brings the FF FE mark, which the reload below
    // relies on to recover the same text.
    EXPECT_EQ(Read().substr(0, 4), std::string("\xFF\xFE<\0", 4));
    CXmlDocument reread;
    EXPECT_TRUE(reread.LoadFile(m_path));
    EXPECT_EQ(reread.GetDocumentText(), doc.GetDocumentText());

    // Found in single bytes, such a declaration cannot describe the file: read it as UTF-8.
    Write("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>");
    EXPECT_TRUE(reread.LoadFile(m_path));
    EXPECT_EQ(reread.GetDocumentText(), doc.GetDocumentText());
}

TEST_F(XmlFile, ZeroBytesDisappear) {
    // Eleven bytes with two zeros, one inside the text and one after the end tag; hence the count
    // of 2 below.
    Write(std::string("<a>x\0y</a>\0", 11));
    CXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(m_path));
    EXPECT_EQ(doc.GetDocumentText(), L"<a>xy</a>");
    EXPECT_NE(doc.GetDiagnosticText().find(L"<nulls_removed count=\"2\"/>"), std::wstring::npos);
    Write(std::string("\xEF\xBB\xBF<a>x\0y</a>", 13));  // after a mark
    EXPECT_TRUE(doc.LoadFile(m_path));
    EXPECT_EQ(doc.GetDocumentText(), L"<a>xy</a>");
}

TEST_F(XmlFile, AppendsWithoutASecondMark) {
    CXmlDocument doc;
    doc.SetDocumentText(L"<a/>");
    doc.SetDocumentFlags(kXmlUtf8Bom);
    EXPECT_TRUE(doc.SaveFile(m_path));
    // The file already starts with the mark of the first save, so the appending save may add just
    // the four bytes of the element.
    doc.SetDocumentFlags(kXmlUtf8Bom | kXmlAppendFile);
    EXPECT_TRUE(doc.SaveFile(m_path));
    EXPECT_EQ(Read(), "\xEF\xBB\xBF<a/><a/>");
}

TEST_F(XmlFile, FailuresLeaveAnEmptyDocumentAndADiagnostic) {
    CXmlDocument doc;
    doc.SetDocumentText(L"<a/>");
    EXPECT_FALSE(doc.LoadFile(m_folder / "missing.xml"));
    // The text set before the call is gone: a failed load empties the document, so old content
    // cannot be taken for that of the file.
    EXPECT_EQ(doc.GetDocumentText(), L"");
    EXPECT_FALSE(doc.FindElement());
    EXPECT_EQ(doc.GetDiagnosticText(), L"<file_error msg=\"No such file or directory\" n=\"2\"/>");
    EXPECT_FALSE(doc.SaveFile(m_folder / "no" / "folder.xml"));
    EXPECT_FALSE(doc.LoadFile(m_folder));  // a folder opens but cannot be read
}

TEST_F(XmlFile, AnEmptyFileLoadsAsAnEmptyDocument) {
    Write("");
    CXmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(m_path));  // read, but not well-formed
    EXPECT_EQ(doc.GetDocumentText(), L"");
    // This entry tells an empty file from one that could not be opened, which reports a file_error
    // instead.
    EXPECT_NE(doc.GetDiagnosticText().find(L"<read "), std::wstring::npos);
}

}  // namespace
}  // namespace torvik::xml
