/*
 * Builds stream blocks in memory and checks what the two parsers make of them. For a data block,
 * PutDataHeaders comes first, each value is then appended and its offset kept, and SetItem writes
 * that offset into the item's header. Well-formed blocks are compared value by value. Damaged ones
 * show that a bad item is dropped alone, while a block too short for its leading header is refused
 * as a whole.
 */
#include "opcclient/opc_stream_parser.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "stream_builder.h"

namespace torvik::opcclient::testing {
namespace {

using namespace com;

// The block is a local that is gone when the caller reads the result, so strings and arrays in the
// stream have to be copies. EXPECT_TRUE is used because gtest's ASSERT macros need a function
// returning void.
DataStream Parse(const StreamBuilder& builder, bool withTimestamps) {
    const std::vector<std::byte> bytes = builder.Bytes();
    DataStream stream;
    EXPECT_TRUE(ParseDataStream(bytes, withTimestamps, &stream));
    return stream;
}

TEST(OpcStreamParser, ReadsScalarsWithQualitiesAndTimestamps) {
    StreamBuilder builder;
    const DataStreamLayout layout{true};
    PutDataHeaders(builder, true, 2, 77, 0);
    const auto first = static_cast<DWORD>(builder.PutVariant<LONG>(VT_I4, -5));
    const auto second = static_cast<DWORD>(builder.PutVariant<double>(VT_R8, 2.5));
    SetItem(builder, layout, 0, 1001, first, 0xC0, {10, 20});
    SetItem(builder, layout, 1, 1002, second, 0x40, {30, 40});
    const DataStream stream = Parse(builder, true);
    EXPECT_EQ(stream.header.hClientGroup, 77u);
    ASSERT_EQ(stream.items.size(), 2u);
    EXPECT_EQ(stream.items[0].clientItem, 1001u);
    EXPECT_EQ(stream.items[0].value.vt, VT_I4);
    EXPECT_EQ(stream.items[0].value.lVal, -5);
    EXPECT_EQ(stream.items[0].quality, 0xC0);
    ASSERT_TRUE(stream.items[0].timestamp);
    EXPECT_EQ(stream.items[0].timestamp->dwHighDateTime, 20u);
    EXPECT_EQ(stream.items[1].value.dblVal, 2.5);
    EXPECT_EQ(stream.items[1].quality, 0x40);
}

TEST(OpcStreamParser, ReadsStringsAndGivesAnEmptyOneAsANullString) {
    StreamBuilder builder;
    const DataStreamLayout layout{false};
    PutDataHeaders(builder, false, 2, 1, 0);
    const auto empty = static_cast<DWORD>(builder.PutString(u""));
    const auto text = static_cast<DWORD>(builder.PutString(u"abc\u00e9"));
    SetItem(builder, layout, 0, 1, empty, 0xC0);
    SetItem(builder, layout, 1, 2, text, 0xC0);
    const DataStream stream = Parse(builder, false);
    ASSERT_EQ(stream.items.size(), 2u);
    EXPECT_EQ(stream.items[0].value.vt, VT_BSTR);
    // A null BSTR is COM's other form of the empty string. The type must still be VT_BSTR, which
    // tells an empty text from no value at all.
    EXPECT_EQ(stream.items[0].value.bstrVal, nullptr);
    EXPECT_FALSE(stream.items[0].timestamp);
    EXPECT_EQ(stream.items[1].value.Text(), L"abc\u00e9");
}

TEST(OpcStreamParser, ReadsATwoDimensionalArrayFromTheBytesAfterTheSecondBound) {
    StreamBuilder builder;
    const DataStreamLayout layout{false};
    PutDataHeaders(builder, false, 1, 1, 0);
    const double data[6] = {1, 2, 3, 4, 5, 6};
    // 2 x 3 doubles of 8 bytes make 48 bytes of data. The two counts differ, so swapped bounds
    // would show, which a square array would hide.
    const auto at =
        static_cast<DWORD>(builder.PutArray2(VT_R8, 8, {2, 0}, {3, 0}, data, sizeof(data)));
    SetItem(builder, layout, 0, 1, at, 0xC0);
    const DataStream stream = Parse(builder, false);
    ASSERT_EQ(stream.items.size(), 1u);
    const VARIANT& value = stream.items[0].value;
    ASSERT_EQ(value.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(SafeArrayGetDim(value.parray), 2u);
    EXPECT_EQ(SafeArrayElementCount(value.parray), 6u);
    EXPECT_EQ(std::memcmp(value.parray->pvData, data, sizeof(data)), 0);
    EXPECT_EQ(value.parray->rgsabound[0].cElements, 2u);
    EXPECT_EQ(value.parray->rgsabound[1].cElements, 3u);
}

// Each broken item is skipped; the good item after it is still read.
TEST(OpcStreamParser, SkipsItemsThatDoNotLieInTheBlock) {
    struct Case {
        const char* name;
        void (*write)(StreamBuilder&);  // appends the broken value
    };
    const Case cases[] = {
        {"string count beyond the block",
         [](StreamBuilder& b) {
             b.PutVariant(VT_BSTR);
             b.Put(DWORD{0x7FFFFFFF});
         }},
        {"string without its terminating null",
         [](StreamBuilder& b) {
             // The count of 3 leaves out the terminator, and the block ends after 'c', so the
             // fourth unit is missing.
             b.PutVariant(VT_BSTR);
             b.Put(DWORD{3});
             b.Put(u'a');
             b.Put(u'b');
             b.Put(u'c');
         }},
        {"string count that overflows",
         [](StreamBuilder& b) {
             // Adding one for the terminator wraps 0xFFFFFFFF to 0 in 32 bits, which would look
             // like a string that fits.
             b.PutVariant(VT_BSTR);
             b.Put(DWORD{0xFFFFFFFF});
         }},
        {"array data beyond the block",
         [](StreamBuilder& b) {
             const double one = 1;
             b.PutArray2(VT_R8, 8, {1000, 0}, {1000, 0}, &one, sizeof(one));
         }},
        {"array element size that does not fit its type",
         [](StreamBuilder& b) {
             // All 16 bytes of data are present, so the declared size of 4 for an 8-byte double is
             // the sole defect.
             const double data[2] = {1, 2};
             b.PutArray2(VT_R8, 4, {2, 0}, {1, 0}, data, sizeof(data));
         }},
        {"array bounds whose product overflows",
         [](StreamBuilder& b) {
             // The product of the bounds is 0xFFFFFFFE00000001; cut to 32 bits it would be 1
             // element.
             const BYTE none = 0;
             b.PutArray2(VT_UI1, 1, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, &none, 0);
         }},
        {"interface pointer image", [](StreamBuilder& b) { b.PutVariant(VT_UNKNOWN, 0x1234); }},
        {"by-reference image", [](StreamBuilder& b) { b.PutVariant(VT_BYREF | VT_I4, 0x1234); }},
        {"array of a type the stream does not carry",
         [](StreamBuilder& b) { b.PutVariant(VT_ARRAY | VT_BSTR, 0x1234); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder builder;
        const DataStreamLayout layout{false};
        PutDataHeaders(builder, false, 3, 1, 0);
        // The good value goes in first so that the broken one is last in the block; bytes appended
        // after it could make a truncated string or array look complete.
        const auto good = static_cast<DWORD>(builder.PutVariant<LONG>(VT_I4, 7));
        const auto broken = static_cast<DWORD>(builder.Size());
        c.write(builder);
        SetItem(builder, layout, 0, 1, broken, 0xC0);
        SetItem(builder, layout, 1, 2, 0xFFFFFFF0u, 0xC0);  // value offset beyond the block
        SetItem(builder, layout, 2, 3, good, 0xC0);
        const DataStream stream = Parse(builder, false);
        ASSERT_EQ(stream.items.size(), 1u);
        EXPECT_EQ(stream.items[0].clientItem, 3u);
    }
}

TEST(OpcStreamParser, AnItemCountBeyondTheBlockReadsOnlyTheHeadersThatAreThere) {
    StreamBuilder builder;
    const DataStreamLayout layout{true};
    PutDataHeaders(builder, true, 1, 1, 0);
    // Offset 4 holds the item count, raised here from 1 to the largest DWORD. It may serve only as
    // an upper limit: behind the single header lies the value, which must not turn into further
    // items.
    builder.PutAt(4, DWORD{0xFFFFFFFF});
    const auto at = static_cast<DWORD>(builder.PutVariant<LONG>(VT_I4, 1));
    SetItem(builder, layout, 0, 9, at, 0xC0);
    EXPECT_EQ(Parse(builder, true).items.size(), 1u);
}

TEST(OpcStreamParser, RefusesABlockShorterThanItsHeader) {
    // The data header takes 20 bytes and the write header 16, so 19 and 15 are each one byte
    // short.
    const std::vector<std::byte> bytes(19);
    DataStream data;
    EXPECT_FALSE(ParseDataStream(bytes, false, &data));
    WriteCompleteStream write;
    EXPECT_FALSE(ParseWriteCompleteStream(std::span(bytes).first(15), &write));
}

TEST(OpcStreamParser, ReadsTheWriteCompleteRecordsThatLieInTheBlock) {
    StreamBuilder builder;
    // The announced count of 3 is again only an upper limit, so the call succeeds with the 2
    // records present.
    builder.Put(opc::OPCGROUPHEADERWRITE{3, 5, 0x1234, S_FALSE});
    builder.Put(opc::OPCITEMHEADERWRITE{11, S_OK});
    builder.Put(opc::OPCITEMHEADERWRITE{12, E_FAIL});
    const std::vector<std::byte> bytes = builder.Bytes();
    WriteCompleteStream stream;
    ASSERT_TRUE(ParseWriteCompleteStream(bytes, &stream));
    EXPECT_EQ(stream.header.dwTransactionID, 0x1234u);
    ASSERT_EQ(stream.records.size(), 2u);  // the third record is not in the block
    EXPECT_EQ(stream.records[1].hClient, 12u);
    EXPECT_EQ(stream.records[1].dwError, E_FAIL);
}

}  // namespace
}  // namespace torvik::opcclient::testing
