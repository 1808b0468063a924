// Browsing, item properties and IPersistFile of the server object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "opcserver/opc_server.h"
#include "platform/com/enumerators.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::I4;
using testing::R8;
using testing::TestAddressSpace;
using Names = std::vector<std::wstring>;

constexpr DWORD kReadWrite = OPC_READABLE | OPC_WRITEABLE;

// The tests call Create themselves instead of leaving it to the constructor, because they need
// different name space organizations and the server is built over a finished address space.
class BrowseTest : public ::testing::Test {
protected:
    void Create(OPCNAMESPACETYPE organization) {
        m_space = std::make_shared<TestAddressSpace>(organization);
        // The range from 0 to 5 makes this the only analog item, which the property test relies on
        // for the high and low limits.
        m_space->Add(L"Plant.Tank1.Level", R8(1.0), OPC_READABLE, std::make_pair(0.0, 5.0));
        m_space->Add(L"Plant.Tank1.Temp", R8(20.0), kReadWrite);
        m_space->Add(L"Plant.Tank2.Level", I4(3), kReadWrite);
        m_space->Add(L"Plant.Pump", I4(1), kReadWrite);
        // The only item outside Plant, so it shows whether a browse was limited to the current
        // position. It is also the item without access paths.
        m_space->Add(L"Info", R8(0.0), OPC_READABLE);
        m_space->SetAccessPaths(L"Plant.Pump", {L"Line1", L"Line2"});
        // An arbitrary class id, kept in the settings so that the IPersistFile test can compare it
        // with what the server reports.
        m_settings.clsid = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        m_object = OpcServer::Create(m_settings, m_space);
        ASSERT_EQ(m_object->QueryInterface(IOPCBrowseServerAddressSpace::kIid,
                                           m_browse.ReleaseAndGetVoidAddress()),
                  S_OK);
    }

    // Collects the names of one browse call. The defaults filter nothing: an empty pattern, no
    // type and no access rights. The call starts from the position that the last
    // ChangeBrowsePosition left.
    Names Browse(OPCBROWSETYPE type, const wchar_t* filter = L"", VARTYPE vt = VT_EMPTY,
                 DWORD rights = 0, HRESULT* result = nullptr) {
        ComPtr<IEnumString> names;
        const HRESULT hr =
            m_browse->BrowseOPCItemIDs(type, filter, vt, rights, names.ReleaseAndGetAddressOf());
        // The result is optional, since many checks compare only the names. Those that expect an
        // empty list ask for it to tell "nothing matched" from a refused filter.
        if (result != nullptr)
            *result = hr;
        Names list;
        LPWSTR name = nullptr;
        // No enumerator may come back when the call fails, so the pointer is checked first. With
        // one name asked for at a time, the count of fetched names can be left out.
        while (names && names->Next(1, &name, nullptr) == S_OK) {
            list.emplace_back(name);
            CoTaskMemFree(name);
        }
        return list;
    }

    std::wstring ItemId(const wchar_t* name, HRESULT* result) {
        LPWSTR id = nullptr;
        *result = m_browse->GetItemID(const_cast<LPWSTR>(name), &id);
        // A failed lookup leaves the id null, which becomes an empty string here; the caller tells
        // the cases apart by the result.
        std::wstring text = id != nullptr ? id : L"";
        CoTaskMemFree(id);
        return text;
    }

    ServerSettings m_settings;
    std::shared_ptr<TestAddressSpace> m_space;
    ComPtr<OpcServer> m_object;
    ComPtr<IOPCBrowseServerAddressSpace> m_browse;
};

// The browse position lives in the server object between calls, so each step here depends on the
// moves before it.
TEST_F(BrowseTest, HierarchicalSpaceIsWalkedBranchByBranch) {
    Create(OPC_NS_HIERARCHIAL);
    // Starts with the opposite value so that a call that wrote nothing would be noticed.
    OPCNAMESPACETYPE organization = OPC_NS_FLAT;
    ASSERT_EQ(m_browse->QueryOrganization(&organization), S_OK);
    EXPECT_EQ(organization, OPC_NS_HIERARCHIAL);
    EXPECT_EQ(Browse(OPC_BRANCH), Names{L"Plant"});
    EXPECT_EQ(Browse(OPC_LEAF), Names{L"Info"});
    EXPECT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), E_FAIL);  // at the root

    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
    EXPECT_EQ(Browse(OPC_BRANCH), (Names{L"Tank1", L"Tank2"}));
    EXPECT_EQ(Browse(OPC_LEAF), Names{L"Pump"});
    EXPECT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Pump"), E_FAIL);  // a leaf
    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Tank1"), S_OK);
    EXPECT_EQ(Browse(OPC_LEAF), (Names{L"Level", L"Temp"}));
    HRESULT hr = E_FAIL;
    // The name alone is ambiguous, since both tanks have a Level. The position supplies the rest,
    // and after the move to Tank2 the same name gives another id.
    EXPECT_EQ(ItemId(L"Level", &hr), L"Plant.Tank1.Level");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ItemId(L"Nothing", &hr), L"");
    EXPECT_EQ(hr, E_INVALIDARG);

    // This move takes a full path and ignores the current position, so it goes from Tank1 to Tank2
    // without going up first.
    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"Plant.Tank2"), S_OK);
    EXPECT_EQ(Browse(OPC_LEAF), Names{L"Level"});
    EXPECT_EQ(ItemId(L"Level", &hr), L"Plant.Tank2.Level");
    // A failed move leaves the position alone: going up from Tank2 afterwards lands on Plant,
    // where Pump is the only leaf.
    EXPECT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"Plant.Tank9"), E_FAIL);
    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), S_OK);
    EXPECT_EQ(Browse(OPC_LEAF), Names{L"Pump"});
    // An empty path leads back to the root.
    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
    EXPECT_EQ(Browse(OPC_BRANCH), Names{L"Plant"});
}

TEST_F(BrowseTest, FlatBrowseListsItemIdsBelowThePositionThroughTheFilters) {
    Create(OPC_NS_HIERARCHIAL);
    ASSERT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
    // A flat browse gives full item ids from every level below the position. Info is left out
    // because it lies outside Plant.
    EXPECT_EQ(Browse(OPC_FLAT), (Names{L"Plant.Pump", L"Plant.Tank1.Level", L"Plant.Tank1.Temp",
                                       L"Plant.Tank2.Level"}));
    EXPECT_EQ(Browse(OPC_FLAT, L"*Level"), (Names{L"Plant.Tank1.Level", L"Plant.Tank2.Level"}));
    // The type filter goes by the item's own type, so the integer items Pump and Tank2.Level drop
    // out.
    EXPECT_EQ(Browse(OPC_FLAT, L"", VT_R8), (Names{L"Plant.Tank1.Level", L"Plant.Tank1.Temp"}));
    // Only Tank1.Level is read-only, so it is the one that disappears.
    EXPECT_EQ(Browse(OPC_FLAT, L"", VT_EMPTY, OPC_WRITEABLE),
              (Names{L"Plant.Pump", L"Plant.Tank1.Temp", L"Plant.Tank2.Level"}));
    // In the pattern, # stands for one digit. The next one asks for names that do not start with
    // T, and both branches do.
    EXPECT_EQ(Browse(OPC_BRANCH, L"Tank#"), (Names{L"Tank1", L"Tank2"}));
    EXPECT_EQ(Browse(OPC_BRANCH, L"[!T]*"), Names{});

    HRESULT hr = S_OK;
    EXPECT_TRUE(Browse(OPC_LEAF, L"Nothing*", VT_EMPTY, 0, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);  // an empty enumerator
    // The bracket is not closed, so the pattern is invalid and must be refused rather than match
    // nothing.
    Browse(OPC_LEAF, L"[bad", VT_EMPTY, 0, &hr);
    EXPECT_EQ(hr, OPC_E_INVALIDFILTER);
}

TEST_F(BrowseTest, FlatSpaceHasOnlyTheRoot) {
    Create(OPC_NS_FLAT);
    OPCNAMESPACETYPE organization = OPC_NS_HIERARCHIAL;
    ASSERT_EQ(m_browse->QueryOrganization(&organization), S_OK);
    EXPECT_EQ(organization, OPC_NS_FLAT);
    HRESULT hr = S_OK;
    EXPECT_TRUE(Browse(OPC_BRANCH, L"", VT_EMPTY, 0, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
    // Without branches all five items are leaves of the root, the dots being plain characters of
    // their names. The pattern below still works on them and leaves out only Info.
    EXPECT_EQ(Browse(OPC_LEAF).size(), 5u);
    EXPECT_EQ(Browse(OPC_FLAT, L"Plant.*").size(), 4u);
    EXPECT_EQ(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), E_FAIL);
    // In a flat space the name is already the full item id.
    EXPECT_EQ(ItemId(L"Plant.Pump", &hr), L"Plant.Pump");
    EXPECT_EQ(hr, S_OK);
}

TEST_F(BrowseTest, AccessPathsComeFromTheAddressSpace) {
    Create(OPC_NS_HIERARCHIAL);
    ComPtr<IEnumString> paths;
    ASSERT_EQ(m_browse->BrowseAccessPaths(L"Plant.Pump", paths.ReleaseAndGetAddressOf()), S_OK);
    LPWSTR path = nullptr;
    ASSERT_EQ(paths->Next(1, &path, nullptr), S_OK);
    EXPECT_EQ(std::wstring(path), L"Line1");
    CoTaskMemFree(path);
    // An item with no access paths is not an error; S_FALSE says that the list is empty.
    EXPECT_EQ(m_browse->BrowseAccessPaths(L"Info", paths.ReleaseAndGetAddressOf()), S_FALSE);
}

TEST_F(BrowseTest, PropertiesDescribeTheItem) {
    Create(OPC_NS_HIERARCHIAL);
    ComPtr<IOPCItemProperties> properties;
    ASSERT_EQ(
        m_object->QueryInterface(IOPCItemProperties::kIid, properties.ReleaseAndGetVoidAddress()),
        S_OK);
    DWORD count = 0;
    // Three parallel arrays of count entries come back, and the caller owns them all.
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    ASSERT_EQ(properties->QueryAvailableProperties(const_cast<LPWSTR>(L"Plant.Tank1.Level"), &count,
                                                   &ids, &descriptions, &types),
              S_OK);
    ASSERT_EQ(count, 10u);  // 1-8 and, being analog, high and low EU
    EXPECT_EQ(ids[1], OPC_PROP_VALUE);
    EXPECT_EQ(types[1], VT_R8);
    EXPECT_EQ(std::wstring(descriptions[0]), L"Item Canonical DataType");
    EXPECT_EQ(ids[9], OPC_PROP_LOEU);
    // Each description is an allocation of its own, so they have to be freed before the array that
    // holds their pointers.
    for (DWORD i = 0; i < count; ++i)
        CoTaskMemFree(descriptions[i]);
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);

    // Six properties this item has and one number it does not know, so the call succeeds in part
    // and only the last entry carries an error.
    DWORD wanted[] = {OPC_PROP_CDT,
                      OPC_PROP_VALUE,
                      OPC_PROP_QUALITY,
                      OPC_PROP_RIGHTS,
                      OPC_PROP_EUINFO,
                      OPC_PROP_HIEU,
                      999};
    VARIANT* values = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.Tank1.Level"), 7, wanted,
                                            &values, &errors),
              S_FALSE);
    // The Variants take over the contents, including the array inside the EU info, and release
    // them at the end. The block that held the values is separate memory and is still freed below.
    std::vector<Variant> owned;
    for (int i = 0; i < 7; ++i)
        owned.push_back(Variant::Attach(&values[i]));
    // This property's value is itself a type code, which is why VT_R8 is compared with the number
    // and not with the variant's own type.
    EXPECT_EQ(owned[0].iVal, VT_R8);
    EXPECT_DOUBLE_EQ(owned[1].dblVal, 1.0);
    EXPECT_EQ(owned[2].iVal, static_cast<SHORT>(OPC_QUALITY_GOOD));
    EXPECT_EQ(owned[3].lVal, static_cast<LONG>(OPC_READABLE));
    EXPECT_EQ(owned[4].vt, VT_ARRAY | VT_R8);
    EXPECT_DOUBLE_EQ(owned[5].dblVal, 5.0);
    EXPECT_EQ(errors[6], OPC_E_INVALID_PID);
    CoTaskMemFree(values);
    CoTaskMemFree(errors);

    // Passing the address of entry 4 with a count of 1 asks for the EU info alone.
    ASSERT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.Pump"), 1, &wanted[4],
                                            &values, &errors),
              S_FALSE);  // no EU info for an item that is not analog
    EXPECT_EQ(errors[0], OPC_E_INVALID_PID);
    CoTaskMemFree(values);
    CoTaskMemFree(errors);
    // An unknown item fails the call as a whole, unlike an unknown property, which fails only its
    // own entry.
    EXPECT_EQ(
        properties->GetItemProperties(const_cast<LPWSTR>(L"Nope"), 1, wanted, &values, &errors),
        OPC_E_UNKNOWNITEMID);

    LPWSTR* itemIds = nullptr;
    ASSERT_EQ(
        properties->LookupItemIDs(const_cast<LPWSTR>(L"Plant.Pump"), 1, wanted, &itemIds, &errors),
        S_FALSE);
    // The property has no item of its own to read it through, so its id stays null and the reason
    // is in errors.
    EXPECT_EQ(itemIds[0], nullptr);
    EXPECT_EQ(errors[0], OPC_E_INVALID_PID);
    CoTaskMemFree(itemIds);
    CoTaskMemFree(errors);
}

TEST_F(BrowseTest, PersistFileNamesTheClassAndRemembersTheFile) {
    Create(OPC_NS_HIERARCHIAL);
    ComPtr<IPersistFile> persist;
    ASSERT_EQ(m_object->QueryInterface(IPersistFile::kIid, persist.ReleaseAndGetVoidAddress()),
              S_OK);
    CLSID clsid;
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, m_settings.clsid);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    LPWSTR file = nullptr;
    // No file has been loaded yet, which is S_FALSE and not a failure. A string may come back even
    // so, and freeing it is harmless if it is null.
    EXPECT_EQ(persist->GetCurFile(&file), S_FALSE);
    CoTaskMemFree(file);
    // Loading is what makes the server remember the name; the same query that gave S_FALSE before
    // must now return this path.
    ASSERT_EQ(persist->Load(L"/tmp/plant.cfg", STGM_READ), S_OK);
    ASSERT_EQ(persist->GetCurFile(&file), S_OK);
    EXPECT_EQ(std::wstring(file), L"/tmp/plant.cfg");
    CoTaskMemFree(file);
}

}  // namespace
}  // namespace torvik::opcserver
