// Export and import of a group's items through real files: the import rules for new and
// existing items, what the document learns (new items, the modified flag), and what the
// event log says, failures included.
#include "ui/csv/csv_item_transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/document.h"
#include "app/model_fakes.h"
#include "common/capture_event_sink.h"
#include "platform/com/variant.h"
#include "platform/system/profile.h"
#include "platform/text/code_page.h"

namespace torvik::ui {
namespace {

using app::testing::AddGroup;
using app::testing::AddItem;
using app::testing::AddServer;

constexpr unsigned kCp1252 = text::kCodePageWindows1252;

// Gives each test a document with one server and the current group Line1, a folder of its own for
// real files, and recorders for what reaches the server connection, the views and the event log.
class CsvItemTransferTest : public ::testing::Test {
protected:
    CsvItemTransferTest() {
        document.AddView(&view);
        group = AddGroup(*AddServer(document, L"Sim"), L"Line1");
        // The import takes no group argument; it works on the document's current group, so this
        // has to be set before any import.
        document.SetCurrentGroup(group);
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("torvik_csv_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off may have left a folder of the same name, and old files in it
        // would upset the tests that expect a file to be missing.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~CsvItemTransferTest() override { std::filesystem::remove_all(folder); }

    void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
        // Binary mode keeps CR, LF and the bytes above 7F as given. The stream is a temporary, so
        // the file is flushed and closed when the statement ends and can be imported at once.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The group's items, oldest first (the list runs newest first).
    std::vector<app::CVItem*> Items() const {
        std::vector<app::CVItem*> items;
        for (app::CVItem* item = group->FirstItem(); item != nullptr; item = item->Next()) {
            // Inserting at the front reverses the list's order, so index 0 is the item that was
            // added first.
            items.insert(items.begin(), item);
        }
        return items;
    }
    std::vector<std::wstring> EventTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& event : events.Events()) {
            texts.push_back(event.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the recorders declared above the document outlive
    // it. The document is given pointers to the connector and the view, so it must stay below
    // them.
    test::CaptureEventSink events;
    app::testing::ScopedRecordingTags tags;
    app::testing::RecordingConnector connector;
    app::testing::RecordingView view;
    app::CVDocument document{{.connector = &connector}};
    app::CVGroup* group = nullptr;
    std::filesystem::path folder;
};

TEST_F(CsvItemTransferTest, ImportChangesMatchingItemsInPlaceAndAddsTheRestInFileOrder) {
    // The file spells this item with other capitals and blanks around it, so the match has to trim
    // and ignore case. The item starts inactive to make it visible that the import switches it on.
    app::CVItem* existing = AddItem(*group, L"ITEM1");
    existing->SetActive(0);
    const auto path = folder / "items.CSV";
    // The header is in capitals, the line ends are mixed and the last line has none. Of the four
    // rows, the first matches the existing item, the second has no name and is skipped, and the
    // last two are new: one item plus two gives the three expected below.
    WriteFile(path,
              "ID,NAME,DATATYPE,DESCRIPTION\r\n"
              "1,  Item1 ,double array,\"Pump, north\"\r\n"
              "2,,Long,no name: skipped\r\n"
              "3,New.A,Wobble,unknown type\n"
              "4,New.B,Short,\xE4 last line without a line end");

    ASSERT_TRUE(ImportItemsCsvFile(path, document, kCp1252));

    const auto items = Items();
    ASSERT_EQ(items.size(), 3u);
    // The same pointer shows that the item was changed in place and not replaced by a new one.
    EXPECT_EQ(items[0], existing);
    // The item takes over the file's spelling, without the blanks around it.
    EXPECT_EQ(existing->ItemID(), L"Item1");
    EXPECT_EQ(existing->Active(), 1);
    EXPECT_EQ(existing->DataType(), com::VT_R8 | com::VT_ARRAY);
    EXPECT_EQ(existing->Description(), L"Pump, north");
    EXPECT_EQ(items[1]->ItemID(), L"New.A");
    // A type name that is not known does not reject the row; the item is added with the empty
    // type.
    EXPECT_EQ(items[1]->DataType(), com::VT_EMPTY);
    EXPECT_EQ(items[1]->Active(), 1);
    EXPECT_EQ(items[2]->ItemID(), L"New.B");
    EXPECT_EQ(items[2]->Description(), L"\u00e4 last line without a line end");
    // The new items reached the server and the views in one add; the change in place is
    // shown too and, like the add, must be saved.
    ASSERT_EQ(connector.Calls().size(), 1u);
    EXPECT_EQ(connector.Calls()[0].operation, "additems");
    EXPECT_EQ(connector.Calls()[0].count, 2u);
    // The order matters here: the redraw for the changed item comes before the hint for the added
    // ones.
    EXPECT_EQ(view.Numbers(), (std::vector<int>{app::kHintRedrawItems, app::kHintItemsAdded}));
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ(EventTexts().back(), L"Imported '" + path.wstring() +
                                       L"' into group 'Line1': 2 items added, 1 items changed.");
}

TEST_F(CsvItemTransferTest, ImportThatOnlyChangesItemsInPlaceMarksTheDocumentModified) {
    // The item is already active and its name differs from the file's only in case, so the row
    // matches it and nothing is added.
    AddItem(*group, L"Tag")->SetActive(1);
    const auto path = folder / "a.csv";
    WriteFile(path, "id,Name,DataType,Description\r\n1,tag,Long,new text\r\n");
    ASSERT_TRUE(ImportItemsCsvFile(path, document, kCp1252));
    EXPECT_EQ(group->ItemCount(), 1);
    EXPECT_TRUE(document.IsModified());
    // A change in place sets the modified flag but is not an add, so nothing is sent through the
    // connector.
    EXPECT_TRUE(connector.Calls().empty());
}

TEST_F(CsvItemTransferTest, ExportThenImportOfTheSameGroupChangesNothing) {
    app::CVItem* a = AddItem(*group, L"Pump, \"north\"");
    // An import switches the items it matches on, so both items must be active beforehand or the
    // second half of the test would find a change.
    a->SetActive(1);
    a->SetDataType(com::VT_I2);
    a->SetDescription(L"Gr\u00f6\u00dfe, in \u20ac");
    app::CVItem* b = AddItem(*group, L"Tank.Level");
    b->SetActive(1);
    b->SetDataType(com::VT_I4);
    // The current value's type is what travels.
    ASSERT_EQ(b->UpdateValue(com::Variant(2.5), 0xC0), com::S_OK);
    // Brings the item's own type in line with the Double that is written to the file, so that
    // importing it finds nothing to change.
    b->SetDataType(com::VT_R8);
    const std::vector<const app::CVItem*> rows{a, b};
    const auto path = folder / "line1.csv";

    ASSERT_TRUE(ExportItemsCsvFile(path, *group, rows, kCp1252));
    // The literal is split after \xDF because the letter e is a hexadecimal digit and would
    // otherwise be read as part of the escape. The euro sign is the byte 80 in code page 1252. The
    // ids are numbered from 1 in the order of the rows passed in.
    EXPECT_EQ(ReadFile(path),
              "id,Name,DataType,Description\r\n"
              "1,\"Pump, \"\"north\"\"\",Short,\"Gr\xF6\xDF"
              "e, in \x80\"\r\n"
              "2,Tank.Level,Double,\r\n");
    ASSERT_TRUE(ImportItemsCsvFile(path, document, kCp1252));

    EXPECT_EQ(group->ItemCount(), 2);
    EXPECT_EQ(a->Description(), L"Gr\u00f6\u00dfe, in \u20ac");
    // The setup calls leave the flag clear as well, so it could only have been set by the import.
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(connector.Calls().empty());
    EXPECT_EQ(EventTexts(), (std::vector<std::wstring>{
                                L"Exported 2 items of group 'Line1' to '" + path.wstring() + L"'.",
                                L"Imported '" + path.wstring() +
                                    L"' into group 'Line1': 0 items added, 0 items changed."}));
}

TEST_F(CsvItemTransferTest, ExportNamesItemsWhoseCharactersTheCodePageCannotHold) {
    const app::CVItem* item = AddItem(*group, L"\u03a9");
    const std::vector<const app::CVItem*> rows{item};
    const auto path = folder / "lossy.csv";
    // Characters that cannot be written do not make the export fail: it returns true and the file
    // is complete, with a question mark in place of the omega.
    ASSERT_TRUE(ExportItemsCsvFile(path, *group, rows, kCp1252));
    EXPECT_EQ(ReadFile(path), "id,Name,DataType,Description\r\n1,?,Native,\r\n");
    // The first event is the usual export line; the error follows it. The assertion stops the test
    // before an index past the end.
    ASSERT_EQ(events.Events().size(), 2u);
    EXPECT_EQ(events.Events()[1].kind, app::kEventError);
    EXPECT_EQ(events.Events()[1].text,
              L"1 items exported to '" + path.wstring() +
                  L"' hold characters that the file's code page cannot represent; they were "
                  L"written as '?'.");
}

TEST_F(CsvItemTransferTest, FailuresChangeNothingAndAreReported) {
    AddItem(*group, L"Kept");
    const std::vector<const app::CVItem*> rows{group->FirstItem()};
    const auto txt = folder / "items.txt";
    const auto missing = folder / "missing.csv";
    const auto noFolder = folder / "no" / "such.csv";
    const auto notList = folder / "other.csv";
    // The content is a valid item list, so the refusal can only come from the file name's ending.
    WriteFile(txt, "id,Name,DataType,Description\n1,A,Long,d\n");
    // The third column is called Type instead of DataType, which is enough for the header to be
    // refused although the row below it would fit.
    WriteFile(notList, "id,Name,Type,Description\n1,A,Long,d\n");
    struct Case {
        const char* why;
        std::function<bool()> run;
        std::wstring event;
    };
    // The functions capture by reference and run later in the loop, so the paths, the rows and the
    // folder made after this table are in place by then. The texts in parentheses are the system's
    // own descriptions of the error.
    const Case cases[] = {
        {"export to a .txt name writes nothing",
         [&] { return ExportItemsCsvFile(folder / "out.txt", *group, rows, kCp1252); },
         L"The file '" + (folder / "out.txt").wstring() +
             L"' was neither exported nor imported: item list files end in .csv."},
        {"import of a .txt file", [&] { return ImportItemsCsvFile(txt, document, kCp1252); },
         L"The file '" + txt.wstring() +
             L"' was neither exported nor imported: item list files end in .csv."},
        {"a folder that does not exist",
         [&] { return ExportItemsCsvFile(noFolder, *group, rows, kCp1252); },
         L"Failed to write the item list file '" + noFolder.wstring() +
             L"' (No such file or directory)."},
        {"a file that does not exist",
         [&] { return ImportItemsCsvFile(missing, document, kCp1252); },
         L"Failed to read the item list file '" + missing.wstring() +
             L"' (No such file or directory)."},
        {"a folder is not a file",
         [&] { return ImportItemsCsvFile(folder / "sub.csv", document, kCp1252); },
         L"Failed to read the item list file '" + (folder / "sub.csv").wstring() +
             L"' (Is a directory)."},
        {"a header that is not the item list's",
         [&] { return ImportItemsCsvFile(notList, document, kCp1252); },
         L"The file '" + notList.wstring() +
             L"' is not an item list: its first line is not 'id,Name,DataType,Description'."},
    };
    // The folder's name ends in .csv so that it passes the check of the ending and fails at
    // reading instead.
    std::filesystem::create_directory(folder / "sub.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared for each case, so that the size check below means exactly one event per failure.
        events.Clear();
        EXPECT_FALSE(c.run());
        ASSERT_EQ(events.Events().size(), 1u);
        EXPECT_EQ(events.Events()[0].kind, app::kEventError);
        EXPECT_EQ(events.Events()[0].text, c.event);
    }
    // Checked after all the cases, so a single import or export that left something behind would
    // show here.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.txt"));
    EXPECT_EQ(group->ItemCount(), 1);
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(view.hints.empty());
}

TEST(CsvDialogFolder, ComesFromThePathsSectionOfTheProfile) {
    system::MemoryProfile profile;
    // Without the entry the folder is an empty text, not an error.
    EXPECT_EQ(CsvDialogFolder(profile), L"");
    ASSERT_TRUE(profile.WriteString(L"Paths", L"Open File", L"/srv/lists"));
    EXPECT_EQ(CsvDialogFolder(profile), L"/srv/lists");
}

}  // namespace
}  // namespace torvik::ui
