// Reading compiled gettext catalogues: both byte orders, contexts and plural forms, the
// catalogue msgfmt builds from the shipped German translation, and damaged files.
#include "platform/system/mo_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mo_file_builder.h"

namespace torvik::system {
namespace {

using test::BuildMoFile;
using test::MoKey;

TEST(MoCatalog, ReadsContextsPluralsAndTheHeaderInBothByteOrders) {
    // The explicit length of 16 keeps the zero byte between the two plural forms: 7 characters,
    // the zero, 8 characters. Without it the string would end after the first form.
    const std::vector<test::MoTestEntry> entries = {
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {MoKey("10009", "Bad"), "Schlecht"},
        {MoKey("", "Empty context"), "Leerer Kontext"},
        {"No context", "Ohne Kontext"},
        {MoKey("15006", std::string("%d item\0%d items", 16)),
         std::string("%d Item\0%d Items", 16)},
    };
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        std::string error;
        const auto catalog = ParseMoCatalog(BuildMoFile(entries, bigEndian), &error);
        ASSERT_TRUE(catalog) << error;
        EXPECT_EQ(catalog->header, "Content-Type: text/plain; charset=UTF-8\n");
        // Five entries go in, but the one with the empty key is the header and is kept apart.
        ASSERT_EQ(catalog->entries.size(), 4u);
        EXPECT_EQ(catalog->entries[0].context, "10009");
        EXPECT_TRUE(catalog->entries[0].hasContext);
        EXPECT_EQ(catalog->entries[0].original, "Bad");
        EXPECT_EQ(catalog->entries[0].translation, "Schlecht");
        // An empty context differs from none at all, and only hasContext tells the two apart.
        EXPECT_TRUE(catalog->entries[1].hasContext);
        EXPECT_EQ(catalog->entries[1].context, "");
        EXPECT_FALSE(catalog->entries[2].hasContext);
        EXPECT_EQ(catalog->entries[2].original, "No context");
        // Of a plural entry only the first form is kept, up to the zero byte.
        EXPECT_EQ(catalog->entries[3].original, "%d item");
        EXPECT_EQ(catalog->entries[3].translation, "%d Item");
    }
}

TEST(MoCatalog, ReadsWhatMsgfmtMadeOfTheGermanTranslation) {
    std::ifstream in(std::string(TORVIK_LANG_BUILD_DIR) + "/de_DE.mo", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto catalog = ParseMoCatalog(bytes, &error);
    ASSERT_TRUE(catalog) << error;
    EXPECT_NE(catalog->header.find("Language: de_DE"), std::string::npos);
    bool found = false;
    for (const MoEntry& entry : catalog->entries) {
        if (entry.context == "menu:101:32801") {
            found = true;
            EXPECT_EQ(entry.original, "Co&nnect");
            EXPECT_EQ(entry.translation, "&Verbinden");
        }
    }
    EXPECT_TRUE(found);
}

TEST(MoCatalog, RefusesFilesThatAreNoCatalogueOrPointOutsideThemselves) {
    const std::string good = BuildMoFile({{MoKey("10009", "Bad"), "Schlecht"}});
    std::string badOffset = good;
    // The header takes 28 bytes, the one entry in the originals table 8, and the translation's
    // length 4, which gives byte 40. Its offset changes from 54 to 127, while the file has only 63
    // bytes.
    badOffset[28 + 8 + 4] = '\x7F';  // the translation table's first string offset
    std::string hugeCount = good;
    // The count fills bytes 8 to 11, low byte first, so 1 becomes 0x7F0001, over eight million
    // entries.
    hugeCount[10] = '\x7F';
    std::string futureRevision = good;
    // The revision fills bytes 4 to 7 and its upper half is the major number, so this makes it
    // 0x00020000.
    futureRevision[6] = 2;  // major revision 2
    struct Case {
        const char* why;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"too short for a header", good.substr(0, 12)},
        {"wrong magic", "\x12\x34\x56\x78" + good.substr(4)},
        {"cut in the middle of the strings", good.substr(0, good.size() - 6)},
        {"string offset past the end", badOffset},
        {"string count larger than the file", hugeCount},
        {"unknown major revision", futureRevision},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(ParseMoCatalog(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace torvik::system
