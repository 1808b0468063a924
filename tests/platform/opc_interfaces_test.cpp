/*
 * Checks definitions that must agree exactly with the OPC specification, because programs built
 * separately exchange them: interface and category identifiers, byte offsets in the stream
 * headers, the array types a stream may carry, and the masks of the quality word. No server is
 * involved; the tests only look at constants, structure layouts and one predicate.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/opc/opc.h"

namespace torvik::opc {
namespace {

using com::GuidToString;

TEST(OpcInterfaces, IdentifiersHaveTheirPublishedText) {
    struct Row {
        const char* name;
        com::GUID id;
        const wchar_t* text;
    };
    // The expected identifiers are written as text, so a wrong digit or a misplaced byte in a
    // definition shows up in the form in which the specification prints it.
    const Row rows[] = {
        {"IOPCServer", IOPCServer::kIid, L"{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCServerPublicGroups", IOPCServerPublicGroups::kIid,
         L"{39C13A4E-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCBrowseServerAddressSpace", IOPCBrowseServerAddressSpace::kIid,
         L"{39C13A4F-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCGroupStateMgt", IOPCGroupStateMgt::kIid, L"{39C13A50-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCPublicGroupStateMgt", IOPCPublicGroupStateMgt::kIid,
         L"{39C13A51-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCSyncIO", IOPCSyncIO::kIid, L"{39C13A52-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCAsyncIO", IOPCAsyncIO::kIid, L"{39C13A53-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCItemMgt", IOPCItemMgt::kIid, L"{39C13A54-011E-11D0-9675-0020AFD8ADB3}"},
        {"IEnumOPCItemAttributes", IEnumOPCItemAttributes::kIid,
         L"{39C13A55-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCDataCallback", IOPCDataCallback::kIid, L"{39C13A70-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCAsyncIO2", IOPCAsyncIO2::kIid, L"{39C13A71-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCItemProperties", IOPCItemProperties::kIid, L"{39C13A72-011E-11D0-9675-0020AFD8ADB3}"},
        {"IOPCShutdown", IOPCShutdown::kIid, L"{F31DFDE1-07B6-11D2-B2D8-0060083BA1FB}"},
        {"IOPCCommon", IOPCCommon::kIid, L"{F31DFDE2-07B6-11D2-B2D8-0060083BA1FB}"},
        {"IOPCServerList", IOPCServerList::kIid, L"{13486D50-4821-11D2-A494-3CB306C10000}"},
        {"CLSID_OpcServerList", CLSID_OpcServerList, L"{13486D51-4821-11D2-A494-3CB306C10000}"},
        {"CATID_OPCDAServer10", CATID_OPCDAServer10, L"{63D5F430-CFE4-11D1-B2C8-0060083BA1FB}"},
        {"CATID_OPCDAServer20", CATID_OPCDAServer20, L"{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GuidToString(row.id), std::wstring(row.text));
    }
}

// The 1.0 streams are read by byte offset, so the fields must sit exactly where the
// published layout puts them.
TEST(OpcInterfaces, StreamHeadersHaveTheirPublishedOffsets) {
    EXPECT_EQ(offsetof(OPCGROUPHEADER, dwItemCount), 4u);
    EXPECT_EQ(offsetof(OPCGROUPHEADER, hClientGroup), 8u);
    EXPECT_EQ(offsetof(OPCGROUPHEADER, dwTransactionID), 12u);
    EXPECT_EQ(offsetof(OPCGROUPHEADER, hrStatus), 16u);
    EXPECT_EQ(offsetof(OPCITEMHEADER1, dwValueOffset), 4u);
    EXPECT_EQ(offsetof(OPCITEMHEADER1, wQuality), 8u);
    // The quality word takes two bytes at 8, so bytes 10 and 11 lie between it and the time stamp.
    // A FILETIME is two 32-bit halves and needs only 4-byte alignment; aligned to 8 it would slip
    // to 16.
    EXPECT_EQ(offsetof(OPCITEMHEADER1, ftTimeStampItem), 12u);
    EXPECT_EQ(offsetof(OPCITEMHEADER2, wQuality), 8u);
    EXPECT_EQ(offsetof(OPCGROUPHEADERWRITE, hClientGroup), 4u);
    EXPECT_EQ(offsetof(OPCGROUPHEADERWRITE, hrStatus), 12u);
    EXPECT_EQ(offsetof(OPCITEMHEADERWRITE, dwError), 4u);
    EXPECT_EQ(offsetof(StreamArrayDescriptor, cbElements), 4u);
    // The data pointer takes just four bytes, 12 to 15, as in a 32-bit program. A native 64-bit
    // pointer would move to 16 and push the bounds to 24.
    EXPECT_EQ(offsetof(StreamArrayDescriptor, pvData), 12u);
    EXPECT_EQ(offsetof(StreamArrayDescriptor, rgsabound), 16u);
    // The value follows the type and three reserved words, four times two bytes.
    EXPECT_EQ(offsetof(com::VARIANT, llVal), 8u);
}

TEST(OpcInterfaces, StreamArrayTypesAreTheEightFixedSizeNumbers) {
    using namespace com;
    for (VARTYPE element : {VT_I2, VT_I4, VT_R4, VT_R8, VT_I1, VT_UI1, VT_UI2, VT_UI4}) {
        SCOPED_TRACE(element);
        // VT_ARRAY is a flag added to the element type, so an array of VT_R8 has the type 0x2005.
        EXPECT_TRUE(IsStreamArrayType(VT_ARRAY | element));
        EXPECT_FALSE(IsStreamArrayType(element));  // a scalar travels inside the VARIANT
    }
    EXPECT_FALSE(IsStreamArrayType(VT_ARRAY | VT_BSTR));  // elements of variable size
    // A fixed size is not enough: VT_BOOL and VT_CY have one too, yet they are refused because
    // they are not among the eight types.
    EXPECT_FALSE(IsStreamArrayType(VT_ARRAY | VT_BOOL));
    EXPECT_FALSE(IsStreamArrayType(VT_ARRAY | VT_CY));
    EXPECT_FALSE(IsStreamArrayType(VT_ARRAY | VT_BYREF | VT_R8));  // a reference, not data
}

TEST(OpcInterfaces, QualityMasksSplitTheWord) {
    // This is 0x44 | 0x01 = 0x45. The quality mask 0xC0 leaves 0x40, uncertain; the status mask
    // 0xFC leaves 0x44, which still includes the quality bits; the limit mask 0x03 leaves 0x01.
    const WORD lastUsableLow = OPC_QUALITY_LAST_USABLE | OPC_LIMIT_LOW;
    EXPECT_EQ(lastUsableLow & OPC_QUALITY_MASK, OPC_QUALITY_UNCERTAIN);
    EXPECT_EQ(lastUsableLow & OPC_STATUS_MASK, OPC_QUALITY_LAST_USABLE);
    EXPECT_EQ(lastUsableLow & OPC_LIMIT_MASK, OPC_LIMIT_LOW);
    // A substatus does not disturb the main quality: 0xD8 & 0xC0 is 0xC0, good, and 0x1C & 0xC0 is
    // 0, bad.
    EXPECT_EQ(OPC_QUALITY_LOCAL_OVERRIDE & OPC_QUALITY_MASK, OPC_QUALITY_GOOD);
    EXPECT_EQ(OPC_QUALITY_OUT_OF_SERVICE & OPC_QUALITY_MASK, OPC_QUALITY_BAD);
}

}  // namespace
}  // namespace torvik::opc
