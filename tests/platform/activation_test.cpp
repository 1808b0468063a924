/*
 * Tests creating objects by CLSID, singly with CoCreateInstance and for several interfaces with
 * CoCreateInstanceEx, as well as joining an apartment. The fixture puts three classes into the
 * process-wide registry before each test: one whose factory works, one whose factory returns
 * nothing and one whose factory throws. Requests then run through the activation calls to those
 * factories or to a remote activator. A shared count of live fake servers shows whether references
 * were released, and the teardown checks that it is back at zero.
 */
#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cwctype>
#include <stdexcept>
#include <string>

#include "platform/com/class_registry.h"

namespace torvik::com {
namespace {

// The destructor is protected and not virtual, so nobody can delete an object through the
// interface; its life ends through Release. IFakeSecond does the same.
class IFakeFirst : public IUnknown {
public:
    static constexpr IID kIid{0x6C1B0001, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0, 1}};
    virtual int First() = 0;

protected:
    ~IFakeFirst() = default;
};

class IFakeSecond : public IUnknown {
public:
    static constexpr IID kIid{0x6C1B0002, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0, 2}};
    virtual int Second() = 0;

protected:
    ~IFakeSecond() = default;
};

// Asked for by callers, answered by nobody.
constexpr IID kIidMissing{0x6C1B00FF, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0, 0xFF}};

std::atomic<int> g_liveServers{0};

// Both interfaces derive from IUnknown separately, so the object holds two IUnknown bases and a
// conversion to IUnknown* must go by way of one of them. AddRef and Release override both, so
// there is one count whichever interface a caller holds.
class FakeServer final : public IFakeFirst, public IFakeSecond, public RefCount {
public:
    FakeServer() { ++g_liveServers; }
    ~FakeServer() { --g_liveServers; }
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IFakeFirst, IFakeSecond>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }
    int First() override { return 1; }
    int Second() override { return 2; }
};

constexpr CLSID kFakeClsid{0x6C1B1000, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0x10, 0}};
constexpr CLSID kNullClsid{0x6C1B1001, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0x10, 1}};
constexpr CLSID kThrowingClsid{0x6C1B1002, 0x3333, 0x4444, {0xA5, 0x55, 0, 0, 0, 0, 0x10, 2}};

// Stands in for another machine: keeps the name it was given and refuses each request.
// E_ACCESSDENIED differs from the error for an unreachable machine, so a test can tell that the
// answer came from here.
class FakeRemoteActivator final : public IRemoteActivator {
public:
    [[nodiscard]] HRESULT CreateInstance(const std::wstring& name, REFCLSID, ULONG count,
                                         MULTI_QI* results) override {
        machine = name;
        for (ULONG i = 0; i < count; ++i)
            results[i].hr = E_ACCESSDENIED;
        return E_ACCESSDENIED;
    }
    std::wstring machine;
};

class ActivationTest : public testing::Test {
protected:
    void SetUp() override {
        // Attach takes over the reference the new object starts with; adding another would leave
        // the server alive and fail the teardown. The cast picks one of the two IUnknown bases.
        Register(kFakeClsid,
                 [] { return ComPtr<IUnknown>::Attach(static_cast<IFakeFirst*>(new FakeServer)); });
        Register(kNullClsid, [] { return ComPtr<IUnknown>(); });
        Register(kThrowingClsid, []() -> ComPtr<IUnknown> { throw std::runtime_error("boom"); });
    }
    // The registry outlives the test, so classes and remote activator have to be taken out here,
    // or the next test would find the CLSIDs taken and remote calls answered by the fake.
    void TearDown() override {
        for (ClassCookie cookie : cookies) {
            EXPECT_EQ(ClassRegistry::Instance().UnregisterClass(cookie), S_OK);
        }
        ClassRegistry::Instance().SetRemoteActivator(nullptr);
        EXPECT_EQ(g_liveServers, 0);
    }
    // A failed ASSERT leaves just this helper, not the test that called it. The cookie is kept for
    // TearDown.
    void Register(const CLSID& clsid, ClassFactoryFunction factory) {
        ClassRegistration registration;
        registration.clsid = clsid;
        registration.factory = std::move(factory);
        ClassCookie cookie = 0;
        ASSERT_EQ(ClassRegistry::Instance().RegisterClass(std::move(registration), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    static void ReleaseAll(MULTI_QI* results, ULONG count) {
        for (ULONG i = 0; i < count; ++i) {
            // Requests that were not answered carry a null pointer and hold no reference.
            if (results[i].pItf != nullptr)
                results[i].pItf->Release();
        }
    }

    std::vector<ClassCookie> cookies;
};

TEST_F(ActivationTest, EveryRequestGetsItsOwnResult) {
    MULTI_QI qi[3] = {{&IFakeFirst::kIid}, {&kIidMissing}, {&IFakeSecond::kIid}};
    // CO_S_NOTALLINTERFACES is a success code: the caller has to look at each hr to learn which
    // pointers it got, and must release those.
    ASSERT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_SERVER, nullptr, 3, qi),
              CO_S_NOTALLINTERFACES);
    EXPECT_EQ(qi[0].hr, S_OK);
    EXPECT_EQ(qi[1].hr, E_NOINTERFACE);
    EXPECT_EQ(qi[1].pItf, nullptr);
    EXPECT_EQ(qi[2].hr, S_OK);
    ASSERT_NE(qi[0].pItf, nullptr);
    ASSERT_NE(qi[2].pItf, nullptr);
    // A plain static_cast is right because pItf, though typed IUnknown*, is the pointer for the
    // IID that was asked for.
    EXPECT_EQ(static_cast<IFakeFirst*>(qi[0].pItf)->First(), 1);
    EXPECT_EQ(static_cast<IFakeSecond*>(qi[2].pItf)->Second(), 2);
    EXPECT_EQ(g_liveServers, 1);  // both answers come from one object
    ReleaseAll(qi, 3);
}

TEST_F(ActivationTest, AllAnsweredIsSOkAndNoneAnsweredReleasesTheObject) {
    MULTI_QI all[2] = {{&IFakeFirst::kIid}, {&IFakeSecond::kIid}};
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_ALL, nullptr, 2, all), S_OK);
    ReleaseAll(all, 2);

    // The class exists and the object gets created, but no request takes a reference, so the
    // activation has to drop it itself.
    MULTI_QI none[2] = {{&kIidMissing}, {&kIidMissing}};
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_SERVER, nullptr, 2, none),
              E_NOINTERFACE);
    EXPECT_EQ(none[0].hr, E_NOINTERFACE);
    EXPECT_EQ(g_liveServers, 0);
}

TEST_F(ActivationTest, FailuresReachEveryRequest) {
    const CLSID unknown{0x6C1BFFFF, 0, 0, {}};
    IUnknown* outer = reinterpret_cast<IUnknown*>(this);  // never called: aggregation refused
    // Whatever stops the activation, its code must appear both as the return value and in each
    // request, with null pointers. A factory that returns nothing and one that throws are told
    // apart by their codes.
    const struct {
        const char* name;
        CLSID clsid;
        IUnknown* outer;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unknown class", unknown, nullptr, CLSCTX_SERVER, REGDB_E_CLASSNOTREG},
        {"aggregation", kFakeClsid, outer, CLSCTX_SERVER, CLASS_E_NOAGGREGATION},
        {"handler only", kFakeClsid, nullptr, CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
        {"factory gave nothing", kNullClsid, nullptr, CLSCTX_SERVER, E_OUTOFMEMORY},
        {"factory threw", kThrowingClsid, nullptr, CLSCTX_SERVER, CO_E_SERVER_EXEC_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MULTI_QI qi[2] = {{&IFakeFirst::kIid}, {&IFakeSecond::kIid}};
        EXPECT_EQ(CoCreateInstanceEx(c.clsid, c.outer, c.context, nullptr, 2, qi), c.expected);
        for (const MULTI_QI& request : qi) {
            EXPECT_EQ(request.hr, c.expected);
            EXPECT_EQ(request.pItf, nullptr);
        }
    }
}

// Three malformed calls: a request without an IID, a count of zero and a missing array. None may
// leave an object behind.
TEST_F(ActivationTest, MalformedRequestsAreInvalid) {
    MULTI_QI noIid[1] = {{nullptr}};
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_SERVER, nullptr, 1, noIid),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_SERVER, nullptr, 0, noIid),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_SERVER, nullptr, 1, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(g_liveServers, 0);
}

TEST_F(ActivationTest, OtherMachinesAreUnreachableByDefault) {
    // A bare name, one with leading backslashes and an address all count as another machine. No
    // remote activator is installed, so the class being registered here does not help.
    const wchar_t* machines[] = {L"plant-server", L"\\\\plant-server", L"10.20.30.40"};
    for (const wchar_t* machine : machines) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(machine)));
        // COSERVERINFO takes a pointer to writable characters, so the name is copied into a string
        // that outlives the call.
        std::wstring name = machine;
        COSERVERINFO server{0, name.data(), nullptr, 0};
        MULTI_QI qi[2] = {{&IFakeFirst::kIid}, {&IFakeSecond::kIid}};
        EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 2, qi),
                  RPC_S_SERVER_UNAVAILABLE_HR);
        EXPECT_EQ(qi[0].hr, RPC_S_SERVER_UNAVAILABLE_HR);
        EXPECT_EQ(qi[1].hr, RPC_S_SERVER_UNAVAILABLE_HR);
        EXPECT_EQ(qi[1].pItf, nullptr);
    }
}

TEST_F(ActivationTest, ThisMachineByAnyNameCreatesLocally) {
    char host[HOST_NAME_MAX + 1] = {};
    // The length passed is one less than the zeroed array, so the last character stays zero even
    // if the name is cut off without a terminator.
    ASSERT_EQ(gethostname(host, HOST_NAME_MAX), 0);
    std::wstring upperHost(host, host + std::char_traits<char>::length(host));
    // Upper case shows that the machine's own name is compared without regard to case, as
    // "LocalHost" does for localhost.
    for (wchar_t& c : upperHost)
        c = static_cast<wchar_t>(std::towupper(c));
    const std::wstring machines[] = {L"",          L"localhost",     L"LocalHost",
                                     L"127.0.0.1", L"\\\\localhost", upperHost};
    for (const std::wstring& machine : machines) {
        SCOPED_TRACE(testing::PrintToString(machine));
        std::wstring name = machine;
        COSERVERINFO server{0, name.data(), nullptr, 0};
        MULTI_QI qi[1] = {{&IFakeFirst::kIid}};
        // The context asks for a remote server, yet the name leads back here, so the local factory
        // is used.
        EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, qi),
                  S_OK);
        ReleaseAll(qi, 1);
    }
}

TEST_F(ActivationTest, InstalledRemoteActivatorGetsTheNameUnchanged) {
    auto remote = std::make_shared<FakeRemoteActivator>();
    ClassRegistry::Instance().SetRemoteActivator(remote);
    std::wstring name = L"\\\\Plant-Server";
    COSERVERINFO server{0, name.data(), nullptr, 0};
    MULTI_QI qi[1] = {{&IFakeFirst::kIid}};
    EXPECT_EQ(CoCreateInstanceEx(kFakeClsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, qi),
              E_ACCESSDENIED);
    // Backslashes and capitals arrive as the caller wrote them: any clean-up of the name for the
    // local check must not reach the activator.
    EXPECT_EQ(remote->machine, L"\\\\Plant-Server");
    EXPECT_EQ(qi[0].hr, E_ACCESSDENIED);
}

TEST_F(ActivationTest, CoCreateInstanceReturnsOneInterface) {
    ComPtr<IFakeSecond> second;
    ASSERT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_SERVER, IFakeSecond::kIid,
                               second.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(second->Second(), 2);
    second = nullptr;
    // Starts as a non-null pointer, so the check below proves that the failed call cleared it.
    void* missing = this;
    EXPECT_EQ(CoCreateInstance(kFakeClsid, nullptr, CLSCTX_SERVER, kIidMissing, &missing),
              E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);
}

// Joins are counted per thread: S_FALSE is a success too and needs its own CoUninitialize. The
// last S_OK shows that two leaves undid two joins. The first one needs a thread that has not
// joined before.
TEST(Apartment, NestedJoinsAnswerSFalse) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

}  // namespace
}  // namespace torvik::com
