/*
 * Tests the asynchronous side of an OPC group against a real OpcServer running over a
 * TestAddressSpace. Requests go in through the group's COM interfaces, and the answers come back
 * on the group's thread as calls that a DataCallbackRecorder keeps. A test creates its group with
 * CreateGroup, changes the space or starts a transaction, and then waits for the matching
 * callback. WaitFor returns an index, and searching on from the index after it is how a test tells
 * a new callback from one it has already seen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data_callback_advice.h"
#include "data_callback_recorder.h"
#include "group_items.h"
#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::Callback;
using testing::DataCallbackRecorder;
using testing::I4;
using testing::R8;
using testing::TestAddressSpace;

constexpr OPCHANDLE kClientGroup = 500;
constexpr OPCHANDLE kLevel = 1;  // client handles
constexpr OPCHANDLE kCount = 2;

// A client with one group (20 ms, 10 % dead band) holding Level (analog, range 0-10) and
// Count, and a recorder advised on the group's data callback point.
class AsyncIoTest : public ::testing::Test {
protected:
    AsyncIoTest() {
        m_space->Add(L"Level", R8(1.0), OPC_READABLE | OPC_WRITEABLE, std::make_pair(0.0, 10.0));
        m_space->Add(L"Count", I4(7));
        ServerSettings settings;
        // Below the rate of 20 that CreateGroup asks for, so this limit does not stand in the way
        // of the short update period the tests rely on.
        settings.fastestUpdateRate = 10;
        m_server = OpcServer::Create(settings, m_space);
        EXPECT_EQ(m_server->QueryInterface(IOPCServer::kIid, m_opc.ReleaseAndGetVoidAddress()),
                  S_OK);
    }

    ~AsyncIoTest() override {
        // The point is null in tests that never advised or whose advising failed; those have
        // nothing to take back. This runs before the members are destroyed, so the server and the
        // sink still exist during Unadvise.
        if (m_advice.point) {
            EXPECT_EQ(m_advice.point->Unadvise(m_advice.cookie), S_OK);
        }
    }

    // ASSERT macros return from this function only, so a failed step here marks the test as failed
    // but the test body still goes on. With `advise` false the test can change the group first and
    // call Advise itself.
    void CreateGroup(bool active, bool advise = true) {
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        float deadband = 10.0f;
        ASSERT_EQ(m_opc->AddGroup(L"G", active ? TRUE : FALSE, 20, kClientGroup, nullptr, &deadband,
                                  0, &handle, &revised, IOPCItemMgt::kIid,
                                  reinterpret_cast<IUnknown**>(m_items.ReleaseAndGetAddressOf())),
                  S_OK);
        // The other interfaces are queried from the one AddGroup returned, so the three pointers
        // reach the same group.
        ASSERT_EQ(m_items.As(&m_io), S_OK);
        ASSERT_EQ(m_items.As(&m_state), S_OK);
        // AddActiveItems numbers client handles consecutively from kLevel: Level gets 1 and Count
        // 2. The assertion stops the build if the constants no longer agree with that.
        static_assert(kCount == kLevel + 1);
        m_handles = testing::AddActiveItems(m_items.Get(), {L"Level", L"Count"}, kLevel);
        ASSERT_EQ(m_handles.size(), 2u);
        if (advise)
            Advise();
    }

    void Advise() {
        m_advice = testing::AdviseDataCallback(m_items.Get(), m_sink.Get());
        ASSERT_TRUE(m_advice.point);
    }

    // Waits for a data change (transaction 0) that carries `handle`.
    int WaitForChangeOf(OPCHANDLE handle, std::size_t from = 0) {
        return m_sink->WaitFor(
            [handle](const Callback& c) {
                // Transaction 0 marks a change the group sent by itself; the answer to a Refresh2
                // is also a data change but carries the caller's transaction id.
                return c.kind == Callback::kDataChange && c.transactionId == 0 &&
                       c.values.count(handle) != 0;
            },
            from);
    }

    std::shared_ptr<TestAddressSpace> m_space = std::make_shared<TestAddressSpace>();
    ComPtr<OpcServer> m_server;
    ComPtr<IOPCServer> m_opc;
    ComPtr<IOPCItemMgt> m_items;
    ComPtr<IOPCAsyncIO2> m_io;
    ComPtr<IOPCGroupStateMgt> m_state;
    // Server handles in the order the items were added: [0] is Level, [1] is Count.
    std::vector<OPCHANDLE> m_handles;
    ComPtr<DataCallbackRecorder> m_sink =
        ComPtr<DataCallbackRecorder>::Attach(new DataCallbackRecorder);
    testing::DataCallbackAdvice m_advice;
};

TEST_F(AsyncIoTest, DataChangesSendEveryItemFirstAndThenOnlyChangedOnes) {
    CreateGroup(true);
    const int first = WaitForChangeOf(kLevel);
    ASSERT_GE(first, 0);
    const Callback initial = m_sink->At(first);
    EXPECT_EQ(initial.group, kClientGroup);
    EXPECT_EQ(initial.values.size(), 2u);
    EXPECT_EQ(initial.values.at(kCount).lVal, 7);
    EXPECT_EQ(initial.masterQuality, S_OK);

    m_space->Set(L"Count", I4(8));
    // The search starts after the initial callback, which also carries Count and would otherwise
    // match again.
    const int next = WaitForChangeOf(kCount, first + 1);
    ASSERT_GE(next, 0);
    const Callback change = m_sink->At(next);
    EXPECT_EQ(change.values.size(), 1u);  // Level did not change
    EXPECT_EQ(change.values.at(kCount).lVal, 8);
}

TEST_F(AsyncIoTest, PercentDeadbandHoldsBackSmallMovesOfAnalogItems) {
    CreateGroup(true);
    const int first = WaitForChangeOf(kLevel);
    ASSERT_GE(first, 0);
    // The dead band is 10 % of 10 - 0, that is 1.0, and Level moves from 1.0 to 1.5. Count is set
    // after Level and serves as the marker: an update that sees Count at 9 has Level's new value
    // before it as well, so the test need not wait for something not to happen.
    m_space->Set(L"Level", R8(1.5));  // 0.5 is within 10 % of the range 0-10
    m_space->Set(L"Count", I4(9));
    const int countChange = WaitForChangeOf(kCount, first + 1);
    ASSERT_GE(countChange, 0);
    // Looks at each callback after the initial one, up to and including the one with Count, since
    // Level could have slipped out in an earlier update.
    for (std::size_t i = first + 1; i <= static_cast<std::size_t>(countChange); ++i)
        EXPECT_EQ(m_sink->At(static_cast<int>(i)).values.count(kLevel), 0u);

    // The held-back 1.5 must not become the new reference. Measured from the 1.0 last sent, the
    // move is 1.5 and exceeds the dead band of 1.0; measured from 1.5 it would be exactly 1.0.
    m_space->Set(L"Level", R8(2.5));  // 1.5 away from the value last sent
    const int levelChange = WaitForChangeOf(kLevel, countChange + 1);
    ASSERT_GE(levelChange, 0);
    EXPECT_DOUBLE_EQ(m_sink->At(levelChange).values.at(kLevel).dblVal, 2.5);

    // The value stays 2.5, so the quality alone has to trigger this callback. The master quality
    // then turns S_FALSE because an item in it is not good.
    m_space->Set(L"Level", R8(2.5), OPC_QUALITY_UNCERTAIN);  // a new quality always counts
    const int qualityChange = WaitForChangeOf(kLevel, levelChange + 1);
    ASSERT_GE(qualityChange, 0);
    EXPECT_EQ(m_sink->At(qualityChange).masterQuality, S_FALSE);
}

TEST_F(AsyncIoTest, ActivatingTheGroupSendsEveryItemAgain) {
    CreateGroup(false);
    DWORD revised = 0;
    BOOL active = TRUE;
    // The null arguments leave the group's other settings as they are.
    ASSERT_EQ(m_state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    const int first = WaitForChangeOf(kLevel);
    ASSERT_GE(first, 0);
    EXPECT_EQ(m_sink->At(first).values.size(), 2u);
    // No value changes between the two activations, so a second callback with both items can come
    // only from switching the group off and on.
    active = FALSE;
    ASSERT_EQ(m_state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    active = TRUE;
    ASSERT_EQ(m_state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    const int again = WaitForChangeOf(kLevel, first + 1);
    ASSERT_GE(again, 0);
    EXPECT_EQ(m_sink->At(again).values.size(), 2u);
}

TEST_F(AsyncIoTest, ReadCompletesWithTheAcceptedItemsOnly) {
    CreateGroup(false);
    // Count together with a handle the group never gave out. The call returns S_FALSE for the mix,
    // and the completion then carries Count alone. Reading works although the group is inactive.
    OPCHANDLE handles[] = {m_handles[1], 4711};
    DWORD cancelId = 0;
    HRESULT* errors = nullptr;
    ASSERT_EQ(m_io->Read(2, handles, 0xABCD, &cancelId, &errors), S_FALSE);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);
    const int done = m_sink->WaitFor([](const Callback& c) {
        return c.kind == Callback::kReadComplete && c.transactionId == 0xABCD;
    });
    ASSERT_GE(done, 0);
    const Callback read = m_sink->At(done);
    EXPECT_EQ(read.group, kClientGroup);
    ASSERT_EQ(read.values.size(), 1u);
    EXPECT_EQ(read.values.at(kCount).lVal, 7);
    EXPECT_EQ(read.errors.at(kCount), S_OK);

    OPCHANDLE unknown = 4711;
    // With no item accepted the result is still S_FALSE and not a failure code, and the error
    // array is freed as before.
    ASSERT_EQ(m_io->Read(1, &unknown, 1, &cancelId, &errors), S_FALSE);  // no callback for this
    CoTaskMemFree(errors);
}

TEST_F(AsyncIoTest, RefreshAnswersWithItsTransactionIdEvenWhenDisabled) {
    CreateGroup(true, false);
    // Disabled before the sink is advised. The other way round, the active group could send a
    // change with transaction 0 before SetEnable took effect, and the loop at the end would fail.
    ASSERT_EQ(m_io->SetEnable(FALSE), S_OK);
    BOOL enabled = TRUE;
    ASSERT_EQ(m_io->GetEnable(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    Advise();
    DWORD cancelId = 0;
    ASSERT_EQ(m_io->Refresh2(OPC_DS_DEVICE, 77, &cancelId), S_OK);
    const int done = m_sink->WaitFor(
        [](const Callback& c) { return c.kind == Callback::kDataChange && c.transactionId == 77; });
    ASSERT_GE(done, 0);
    EXPECT_EQ(m_sink->At(done).values.size(), 2u);
    for (int i = 0; i < static_cast<int>(m_sink->Count()); ++i)
        EXPECT_NE(m_sink->At(i).transactionId, 0u) << "a data change while disabled";
}

TEST_F(AsyncIoTest, RefreshNeedsAnActiveGroupAndACallback) {
    CreateGroup(false, false);
    DWORD cancelId = 0;
    // Neither condition is met yet, and the missing connection is what gets reported. Once the
    // sink is advised, the same call fails for the inactive group instead.
    EXPECT_EQ(m_io->Refresh2(OPC_DS_CACHE, 1, &cancelId), CONNECT_E_NOCONNECTION);
    Advise();
    EXPECT_EQ(m_io->Refresh2(OPC_DS_CACHE, 1, &cancelId), E_FAIL);  // the group is inactive
    HRESULT* errors = nullptr;
    // The null argument is the place for the cancel id, which Read insists on.
    EXPECT_EQ(m_io->Read(1, m_handles.data(), 1, nullptr, &errors), E_INVALIDARG);
}

TEST_F(AsyncIoTest, WriteCompletesWithPerItemErrors) {
    m_space->FailWrites(L"Count", OPC_E_RANGE);
    CreateGroup(false);
    Variant values[] = {Variant(4.0), Variant(std::int32_t{1})};
    DWORD cancelId = 0;
    HRESULT* errors = nullptr;
    // S_OK says only that both items were accepted. Count's failure happens later, when the
    // address space refuses the write, and shows up in the completion: S_FALSE as master error and
    // OPC_E_RANGE for that item.
    ASSERT_EQ(m_io->Write(2, m_handles.data(), values, 9, &cancelId, &errors), S_OK);
    CoTaskMemFree(errors);
    const int done = m_sink->WaitFor([](const Callback& c) {
        return c.kind == Callback::kWriteComplete && c.transactionId == 9;
    });
    ASSERT_GE(done, 0);
    const Callback write = m_sink->At(done);
    EXPECT_EQ(write.masterError, S_FALSE);
    EXPECT_EQ(write.errors.at(kLevel), S_OK);
    EXPECT_EQ(write.errors.at(kCount), OPC_E_RANGE);
    // Checked after the completion has arrived, because the write itself runs asynchronously.
    EXPECT_DOUBLE_EQ(m_space->Value(L"Level").dblVal, 4.0);
}

TEST_F(AsyncIoTest, CancelTakesBackAQueuedTransactionOnly) {
    CreateGroup(false);
    // Blocks the group's thread inside a read, which gives the test one running and one queued
    // transaction at a known moment. Without the wait further down, the first read might still be
    // queued and its cancel could succeed.
    m_space->HoldReads();
    DWORD running = 0;
    DWORD queued = 0;
    HRESULT* errors = nullptr;
    ASSERT_EQ(m_io->Read(1, m_handles.data(), 1, &running, &errors), S_OK);
    CoTaskMemFree(errors);
    m_space->WaitForHeldRead();  // the group's thread is inside the first read now
    ASSERT_EQ(m_io->Read(1, m_handles.data(), 2, &queued, &errors), S_OK);
    CoTaskMemFree(errors);
    EXPECT_EQ(m_io->Cancel2(running), E_FAIL);
    EXPECT_EQ(m_io->Cancel2(queued), S_OK);
    EXPECT_EQ(m_io->Cancel2(queued), E_FAIL);  // once only
    m_space->ReleaseReads();
    // Cancel2 takes the id the server handed out, but the callback reports the client's own
    // transaction id, here 2.
    const int cancelled = m_sink->WaitFor([](const Callback& c) {
        return c.kind == Callback::kCancelComplete && c.transactionId == 2;
    });
    ASSERT_GE(cancelled, 0);
    EXPECT_EQ(m_sink->At(cancelled).group, kClientGroup);
    // Neither the successful cancel nor the release of the held read may let transaction 2
    // complete as a read.
    for (int i = 0; i < static_cast<int>(m_sink->Count()); ++i) {
        const Callback c = m_sink->At(i);
        EXPECT_FALSE(c.kind == Callback::kReadComplete && c.transactionId == 2);
    }
    // The failed cancel left transaction 1 untouched, so it still completes normally.
    EXPECT_GE(m_sink->WaitFor([](const Callback& c) {
        return c.kind == Callback::kReadComplete && c.transactionId == 1;
    }),
              0);
}

}  // namespace
}  // namespace torvik::opcserver
