/*
 * Tests the process-wide class registry: names to CLSIDs and back, refused and removed
 * registrations, and queries by category through the standard categories manager. The fixture
 * registers three classes whose ProgIDs and categories differ and removes them by cookie
 * afterwards. The tests reach the same data by the registry's own methods, by the global ProgID
 * functions and by the manager's enumerators, which are read to their end and compared with
 * expected lists.
 */
#include "platform/com/class_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

constexpr CLSID kSimClsid{0x5E0A0001, 0x2222, 0x4333, {0x94, 0x44, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kOldClsid{0x5E0A0002, 0x2222, 0x4333, {0x94, 0x44, 0, 0, 0, 0, 0, 2}};
constexpr CLSID kPickyClsid{0x5E0A0003, 0x2222, 0x4333, {0x94, 0x44, 0, 0, 0, 0, 0, 3}};
constexpr CATID kServer10{
    0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
constexpr CATID kServer20{
    0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
// Never given a description; it is known just because a class requires it.
constexpr CATID kNeedsHost{0x5E0AFFFF, 0x2222, 0x4333, {0x94, 0x44, 0, 0, 0, 0, 0, 9}};

ClassRegistration Registration(const CLSID& clsid, std::wstring progId,
                               std::vector<CATID> implemented = {},
                               std::vector<CATID> required = {}) {
    ClassRegistration r;
    r.clsid = clsid;
    r.progId = std::move(progId);
    r.implementedCategories = std::move(implemented);
    r.requiredCategories = std::move(required);
    // A factory that creates nothing is enough, since these tests do not activate the classes, but
    // without one the registration would be refused.
    r.factory = [] { return ComPtr<IUnknown>(); };
    return r;
}

// Registers three classes for the duration of a test:
//   Test.Sim.1 (Test.Sim)  implements 1.0 and 2.0
//   Test.Old.1             implements 1.0
//   Test.Picky.1           implements 2.0 and requires kNeedsHost of its clients
class ClassRegistryTest : public testing::Test {
protected:
    // The expected lists below name the classes in this order, which is also the ascending order
    // of their CLSIDs.
    void SetUp() override {
        ClassRegistration sim = Registration(kSimClsid, L"Test.Sim.1", {kServer10, kServer20});
        sim.versionIndependentProgId = L"Test.Sim";
        sim.progIdSubkeys = {L"OPC"};
        Add(std::move(sim));
        Add(Registration(kOldClsid, L"Test.Old.1", {kServer10}));
        Add(Registration(kPickyClsid, L"Test.Picky.1", {kServer20}, {kNeedsHost}));
        registry.RegisterCategory(kServer20, L"OPC Data Access Servers Version 2.0");
    }
    void TearDown() override {
        for (ClassCookie cookie : cookies)
            EXPECT_EQ(registry.UnregisterClass(cookie), S_OK);
    }
    // Use it for classes that should last until the end of the test: TearDown removes them and
    // expects each removal to succeed.
    void Add(ClassRegistration registration) {
        ClassCookie cookie = 0;
        ASSERT_EQ(registry.RegisterClass(std::move(registration), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    // The manager is itself an activated class, one that this fixture does not register. On
    // failure the pointer returned is empty, so callers check it before use.
    ComPtr<ICatInformation> CategoriesManager() {
        ComPtr<ICatInformation> manager;
        EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER,
                                   ICatInformation::kIid, manager.ReleaseAndGetVoidAddress()),
                  S_OK);
        return manager;
    }
    static std::vector<GUID> Drain(IEnumGUID* ids) {
        std::vector<GUID> all;
        GUID id;
        // Asking for one element at a time allows a null pointer for the fetched count. The loop
        // uses the enumerator up, so a second call on it would give an empty list.
        while (ids->Next(1, &id, nullptr) == S_OK)
            all.push_back(id);
        return all;
    }

    ClassRegistry& registry = ClassRegistry::Instance();
    std::vector<ClassCookie> cookies;
};

TEST_F(ClassRegistryTest, TranslatesProgIdsBothWays) {
    const struct {
        const wchar_t* progId;
        CLSID expected;
    } cases[] = {
        {L"Test.Sim.1", kSimClsid},
        {L"test.sim.1", kSimClsid},  // the system's names ignore case
        {L"Test.Sim", kSimClsid},    // version-independent form
        {L"TEST.OLD.1", kOldClsid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.progId)));
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
        EXPECT_EQ(clsid, c.expected);
    }
    LPWSTR progId = nullptr;
    // The string is allocated for the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(kSimClsid, &progId), S_OK);
    EXPECT_EQ(std::wstring(progId), L"Test.Sim.1");  // the versioned ProgID
    CoTaskMemFree(progId);
}

TEST_F(ClassRegistryTest, ProgIdKeysAreSortedAndCarryTheirMarkers) {
    // The small first letter tests the order: compared by character code, "a.lower.1" would come
    // after the names starting with "T", but ignoring case it comes first.
    ClassRegistration lower = Registration(CLSID{0x5E0A00FD, 0, 0, {}}, L"a.lower.1");
    lower.progIdSubkeys = {L"opc"};
    Add(std::move(lower));
    std::vector<std::wstring> names;
    std::vector<std::vector<std::wstring>> subkeys;
    for (const ProgIdKey& key : registry.ProgIdKeys()) {
        names.push_back(key.name);
        subkeys.push_back(key.subkeys);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.lower.1", L"Test.Old.1", L"Test.Picky.1",
                                                L"Test.Sim", L"Test.Sim.1"}));
    // The marker stands under "Test.Sim.1" and not under "Test.Sim", so it belongs to the
    // versioned name alone. Its spelling is kept as registered.
    EXPECT_EQ(subkeys, (std::vector<std::vector<std::wstring>>{{L"opc"}, {}, {}, {}, {L"OPC"}}));
}

TEST_F(ClassRegistryTest, UnknownNamesAndClassesFail) {
    // Starts with a real CLSID, so the GUID_NULL check proves that a failed lookup overwrites it.
    CLSID clsid = kSimClsid;
    EXPECT_EQ(CLSIDFromProgID(L"Test.Missing.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromProgID(L"", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(L"Test.Sim.1", nullptr), E_INVALIDARG);

    LPWSTR progId = nullptr;
    const CLSID unknown{0xDEAD, 0, 0, {}};
    EXPECT_EQ(ProgIDFromCLSID(unknown, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
    // Registered without a ProgID: nothing to name it by.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_StdComponentCategoriesMgr, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ProgIDFromCLSID(kSimClsid, nullptr), E_INVALIDARG);
}

TEST_F(ClassRegistryTest, RejectsClashingOrIncompleteRegistrations) {
    const CLSID fresh{0x5E0A00FF, 0, 0, {}};
    ClassRegistration noFactory = Registration(fresh, L"Test.Fresh.1");
    noFactory.factory = nullptr;
    ClassRegistration sameVersionIndependent = Registration(fresh, L"Test.Fresh.1");
    sameVersionIndependent.versionIndependentProgId = L"TEST.SIM";
    // Names share one space regardless of case: a ProgID may clash with another class's ProgID or
    // with its version-independent one, and the other way round.
    ClassRegistration rows[] = {
        Registration(kSimClsid, L"Test.Other.1"),  // CLSID taken
        Registration(fresh, L"test.old.1"),        // ProgID taken, in another case
        Registration(fresh, L"Test.Sim"),          // clashes with a version-independent ProgID
        std::move(sameVersionIndependent),         // its version-independent ProgID is taken
        std::move(noFactory),                      // nothing could create it
    };
    for (ClassRegistration& row : rows) {
        // The name has to be read before the row is moved into the call.
        SCOPED_TRACE(testing::PrintToString(row.progId));
        // A value other than zero, so the check shows that a refused registration resets the
        // cookie.
        ClassCookie cookie = 77;
        EXPECT_EQ(registry.RegisterClass(std::move(row), &cookie), E_INVALIDARG);
        EXPECT_EQ(cookie, 0u);
    }
    // Zero is what a refused registration leaves behind, so passing it on must not remove a class.
    EXPECT_EQ(registry.UnregisterClass(0), E_INVALIDARG);
}

TEST_F(ClassRegistryTest, UnregisteredClassIsForgotten) {
    const CLSID temporary{0x5E0A00FE, 0, 0, {}};
    ClassCookie cookie = 0;
    // Registered directly and not with Add, because TearDown would try to remove the class a
    // second time and fail.
    ASSERT_EQ(registry.RegisterClass(Registration(temporary, L"Test.Temp.1"), &cookie), S_OK);
    ASSERT_EQ(registry.UnregisterClass(cookie), S_OK);
    // A cookie works once; after that it is as unknown as a made-up one.
    EXPECT_EQ(registry.UnregisterClass(cookie), E_INVALIDARG);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"Test.Temp.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_FALSE(registry.FindClass(temporary).has_value());
}

TEST_F(ClassRegistryTest, CategoriesManagerFiltersByImplementedAndRequired) {
    ComPtr<ICatInformation> manager = CategoriesManager();
    ASSERT_TRUE(manager);
    const CATID both[] = {kServer10, kServer20};
    // A class matches if it implements at least one of the listed categories and each category it
    // requires is offered. Test.Picky.1 implements 2.0 but needs kNeedsHost, so it is absent when
    // nothing is offered and appears once that is offered or kAnyCategories, given as the count,
    // turns the requirement test off. With both versions listed, Test.Sim.1 matches twice but
    // comes out once.
    const struct {
        const char* name;
        ULONG implementedCount;
        const CATID* implemented;
        ULONG requiredCount;
        const CATID* required;
        std::vector<GUID> expected;
    } cases[] = {
        {"2.0, no requirements offered", 1, &kServer20, 0, nullptr, {kSimClsid}},
        {"1.0, no requirements offered", 1, &kServer10, 0, nullptr, {kSimClsid, kOldClsid}},
        {"2.0, host offered", 1, &kServer20, 1, &kNeedsHost, {kSimClsid, kPickyClsid}},
        {"2.0, requirements ignored",
         1,
         &kServer20,
         kAnyCategories,
         nullptr,
         {kSimClsid, kPickyClsid}},
        {"either version", 2, both, 0, nullptr, {kSimClsid, kOldClsid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IEnumGUID> classes;
        ASSERT_EQ(
            manager->EnumClassesOfCategories(c.implementedCount, c.implemented, c.requiredCount,
                                             c.required, classes.ReleaseAndGetAddressOf()),
            S_OK);
        EXPECT_EQ(Drain(classes.Get()), c.expected);
    }
    // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would take this
    // "no" for a "yes".
    EXPECT_EQ(manager->IsClassOfCategories(kPickyClsid, 1, &kServer20, 0, nullptr), S_FALSE);
    EXPECT_EQ(manager->IsClassOfCategories(kPickyClsid, 1, &kServer20, 1, &kNeedsHost), S_OK);
}

// In contrast to the implemented list, the required list may be empty: zero with a null array is
// accepted in the test above. A count of 1 with no array is refused for either list, as is a
// missing out parameter.
TEST_F(ClassRegistryTest, CategoriesManagerRejectsBadLists) {
    ComPtr<ICatInformation> manager = CategoriesManager();
    ASSERT_TRUE(manager);
    ComPtr<IEnumGUID> classes;
    // An empty implemented list could match nothing.
    EXPECT_EQ(
        manager->EnumClassesOfCategories(0, nullptr, 0, nullptr, classes.ReleaseAndGetAddressOf()),
        E_INVALIDARG);
    // A count without its array.
    EXPECT_EQ(
        manager->EnumClassesOfCategories(2, nullptr, 0, nullptr, classes.ReleaseAndGetAddressOf()),
        E_INVALIDARG);
    EXPECT_EQ(manager->EnumClassesOfCategories(1, &kServer20, 1, nullptr,
                                               classes.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(manager->EnumClassesOfCategories(1, &kServer20, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ClassRegistryTest, CategoriesManagerDescribesCategoriesAndClasses) {
    ComPtr<ICatInformation> manager = CategoriesManager();
    ASSERT_TRUE(manager);
    LPWSTR description = nullptr;
    ASSERT_EQ(manager->GetCategoryDesc(kServer20, 0, &description), S_OK);
    EXPECT_EQ(std::wstring(description), L"OPC Data Access Servers Version 2.0");
    CoTaskMemFree(description);
    // Having no description is an error here, yet the same category must still turn up in the
    // enumeration below.
    EXPECT_EQ(manager->GetCategoryDesc(kNeedsHost, 0, &description), CAT_E_CATIDNOEXIST);

    ComPtr<IEnumCATEGORYINFO> categories;
    ASSERT_EQ(manager->EnumCategories(0, categories.ReleaseAndGetAddressOf()), S_OK);
    std::vector<CATID> listed;
    CATEGORYINFO info;
    while (categories->Next(1, &info, nullptr) == S_OK)
        listed.push_back(info.catid);
    // Looks for the expected categories instead of comparing whole lists, since the shared
    // registry may hold others.
    for (const CATID& expected : {kServer10, kServer20, kNeedsHost}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end());
    }

    ComPtr<IEnumGUID> ids;
    ASSERT_EQ(manager->EnumImplCategoriesOfClass(kSimClsid, ids.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Drain(ids.Get()), (std::vector<GUID>{kServer10, kServer20}));
    // The enumerator is reused as the out parameter, so the one just read is released first.
    ASSERT_EQ(manager->EnumReqCategoriesOfClass(kPickyClsid, ids.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kNeedsHost});
    // An unknown class is an error and not an empty list, which would look like a class without
    // categories.
    EXPECT_EQ(manager->EnumImplCategoriesOfClass(GUID_NULL, ids.ReleaseAndGetAddressOf()),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace torvik::com
