/*
 * Connects fake event sinks to a source object and checks delivery, cookies, limits, enumeration
 * and lifetime. The fixture creates the source and fetches its point for ITestEvents; a test then
 * advises a sink, fires events through the source and unadvises with the cookie it got. Sinks live
 * on the stack and merely count references, so a count back at 1 shows that the source, its points
 * and its enumerators have let go.
 */
#include "platform/com/connection_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace torvik::com {
namespace {

class ITestEvents : public IUnknown {
public:
    static constexpr IID kIid{0x7A3F0001, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 1}};
    virtual void OnEvent(int value) = 0;

protected:
    // Protected and not virtual, so nobody can delete a sink through the interface; its lifetime
    // is left to the implementing class.
    ~ITestEvents() = default;
};

class ITestOtherEvents : public IUnknown {
public:
    static constexpr IID kIid{0x7A3F0002, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 2}};

protected:
    ~ITestOtherEvents() = default;
};

// A server-like object with one point for ITestEvents (at most two connections) and one for
// ITestOtherEvents.
class FakeSource final : public ConnectionPointContainer, public RefCount {
public:
    // The order of the AddConnectionPoint calls matters, as the enumeration test expects the
    // ITestEvents point to be listed first. The limit of 2 is what makes a third Advise fail.
    FakeSource() : events(*this, ITestEvents::kIid, 2), other(*this, ITestOtherEvents::kIid) {
        AddConnectionPoint(events);
        AddConnectionPoint(other);
    }
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IConnectionPointContainer>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    void Fire(int value) {
        // Sinks may unadvise inside OnEvent, and another thread may advise during the loop, so
        // what SinksAs returns has to stay usable while the connections change.
        for (const auto& sink : events.SinksAs<ITestEvents>())
            sink->OnEvent(value);
    }

    ConnectionPoint events;
    ConnectionPoint other;
};

// The count starts at 1 for the test's own hold, and Release never deletes, because the object is
// a local variable.
class FakeSink final : public ITestEvents {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<ITestEvents>(this, iid, object);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnEvent(int value) override {
        received.push_back(value);
        if (unadviseOnEvent != nullptr) {
            // Calls back into the point while the source is still firing; a source that held a
            // non-recursive lock during delivery would deadlock here.
            EXPECT_EQ(unadviseOnEvent->Unadvise(cookie), S_OK);
        }
    }

    std::atomic<ULONG> refs{1};
    std::vector<int> received;
    // A plain pointer without a reference, so the test has to keep the point alive while events
    // are fired. Null means the sink only records.
    IConnectionPoint* unadviseOnEvent = nullptr;
    DWORD cookie = 0;
};

class ConnectionPointTest : public testing::Test {
protected:
    // Attach takes over the new object's initial reference without adding one, so clearing the
    // pointers later really destroys the source.
    ConnectionPointTest() : source(ComPtr<FakeSource>::Attach(new FakeSource)) {
        EXPECT_EQ(source->FindConnectionPoint(ITestEvents::kIid, point.ReleaseAndGetAddressOf()),
                  S_OK);
    }

    ComPtr<FakeSource> source;
    ComPtr<IConnectionPoint> point;
};

TEST_F(ConnectionPointTest, AdviseDeliversUntilUnadvise) {
    FakeSink sink;
    ASSERT_EQ(point->Advise(&sink, &sink.cookie), S_OK);
    EXPECT_NE(sink.cookie, 0u);
    EXPECT_EQ(sink.refs, 2u);
    source->Fire(7);
    ASSERT_EQ(point->Unadvise(sink.cookie), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    source->Fire(8);
    EXPECT_EQ(sink.received, std::vector<int>{7});
    EXPECT_EQ(point->Unadvise(sink.cookie), CONNECT_E_NOCONNECTION);  // already gone
}

TEST_F(ConnectionPointTest, CookiesDifferAndUnknownOnesAreRejected) {
    FakeSink first, second;
    ASSERT_EQ(point->Advise(&first, &first.cookie), S_OK);
    ASSERT_EQ(point->Advise(&second, &second.cookie), S_OK);
    EXPECT_NE(first.cookie, second.cookie);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    // Both cookies are nonzero, so unless the addition wraps, this sum is larger than either and
    // matches no connection.
    EXPECT_EQ(point->Unadvise(first.cookie + second.cookie + 100), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(first.cookie), S_OK);
    EXPECT_EQ(point->Unadvise(second.cookie), S_OK);
}

TEST_F(ConnectionPointTest, AdviseRejectsWrongSinksAndRespectsTheLimit) {
    ComPtr<IConnectionPoint> otherPoint;
    ASSERT_EQ(
        source->FindConnectionPoint(ITestOtherEvents::kIid, otherPoint.ReleaseAndGetAddressOf()),
        S_OK);
    FakeSink sink;
    // Starts at 5 so that the zero below proves a refused Advise clears the cookie.
    DWORD cookie = 5;
    // FakeSink answers only for ITestEvents and its base, so this point cannot get the interface
    // it needs. The unchanged count of 1 shows that the failed attempt kept no reference.
    EXPECT_EQ(otherPoint->Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT);  // wrong interface
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);

    FakeSink a, b, c;
    ASSERT_EQ(point->Advise(&a, &a.cookie), S_OK);
    ASSERT_EQ(point->Advise(&b, &b.cookie), S_OK);
    // Two connections already fill the point. The sink's count must still be 1 afterwards, so a
    // reference taken before the limit check has to be given back.
    EXPECT_EQ(point->Advise(&c, &c.cookie), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(c.refs, 1u);
    EXPECT_EQ(point->Unadvise(a.cookie), S_OK);
    EXPECT_EQ(point->Unadvise(b.cookie), S_OK);
}

TEST_F(ConnectionPointTest, ContainerFindsOnlyItsPointsAndThePointsShareItsLifetime) {
    ComPtr<IConnectionPoint> missing;
    // A sink would answer for IUnknown, yet no point was made for it, so the lookup must go by the
    // points' own interface identifiers.
    EXPECT_EQ(source->FindConnectionPoint(IUnknown::kIid, missing.ReleaseAndGetAddressOf()),
              CONNECT_E_NOCONNECTION);
    EXPECT_EQ(missing, nullptr);

    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, ITestEvents::kIid);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer*>(source.Get()));

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(source->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
    IConnectionPoint* listed[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the answer is S_FALSE although both entries are valid.
    EXPECT_EQ(points->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(listed[0], point.Get());
    // Next hands out references that the caller owns. Keeping one would hold the source alive past
    // the end of this test and leave the sink's count at 2.
    for (ULONG i = 0; i < fetched; ++i)
        listed[i]->Release();

    // The point alone keeps the source alive.
    FakeSink sink;
    ASSERT_EQ(point->Advise(&sink, &sink.cookie), S_OK);
    container = nullptr;
    points = nullptr;
    source = nullptr;
    // By now the other references to the source are gone, so this call works only if the point
    // holds its container.
    EXPECT_EQ(point->Unadvise(sink.cookie), S_OK);
    point = nullptr;  // the source goes with its last reference
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointTest, EnumConnectionsListsSinksWithTheirCookies) {
    FakeSink sink;
    ASSERT_EQ(point->Advise(&sink, &sink.cookie), S_OK);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.ReleaseAndGetAddressOf()), S_OK);
    // Unadvising before the first Next shows that the enumerator keeps its own reference to the
    // sink and its own copy of the cookie.
    ASSERT_EQ(point->Unadvise(sink.cookie), S_OK);  // the snapshot is unaffected

    CONNECTDATA data[2];
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&sink));
    EXPECT_EQ(data[0].dwCookie, sink.cookie);
    // Both the caller's reference from Next and the enumerator's own must go before the count can
    // be back at 1.
    data[0].pUnk->Release();
    connections = nullptr;
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointTest, SinkMayUnadviseFromItsCallback) {
    FakeSink sink;
    ASSERT_EQ(point->Advise(&sink, &sink.cookie), S_OK);
    sink.unadviseOnEvent = point.Get();
    // The first event is delivered and ends the connection, so the second finds no sink and only 1
    // is recorded.
    source->Fire(1);
    source->Fire(2);
    EXPECT_EQ(sink.received, std::vector<int>{1});
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointTest, DestroyingTheSourceReleasesRemainingSinks) {
    FakeSink sink;
    ASSERT_EQ(point->Advise(&sink, &sink.cookie), S_OK);
    // The point goes first because it keeps the source alive by itself. Clearing the source then
    // drops the last reference, and since nobody called Unadvise, the sink is released by the
    // destruction.
    point = nullptr;
    source = nullptr;
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointTest, FiringWhileOthersAdviseIsSafe) {
    // The counters are atomic because the firing thread takes and drops references while the main
    // thread advises and unadvises. How many events arrive depends on timing, so that number is
    // not checked.
    class QuietSink final : public ITestEvents {
    public:
        [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
            return QueryInterfaceAmong<ITestEvents>(this, iid, object);
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        void OnEvent(int) override { ++events; }
        std::atomic<ULONG> refs{1};
        std::atomic<int> events{0};
    };
    QuietSink sink;
    std::atomic<bool> stop{false};
    std::thread firer([&] {
        while (!stop)
            source->Fire(0);
    });
    for (int i = 0; i < 200; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
        ASSERT_EQ(point->Unadvise(cookie), S_OK);
    }
    // The flag must be set before the join, or the firing loop would not end. The count is read
    // only after the join, since a delivery under way may still hold a reference.
    stop = true;
    firer.join();
    EXPECT_EQ(sink.refs, 1u);
}

}  // namespace
}  // namespace torvik::com
