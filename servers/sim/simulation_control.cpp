/*
 * Holds the faults and limits that steer a simulated OPC server: refused items, failing reads,
 * writes and calls, disabled interfaces, pauses and shutdown requests. Settings are stored under
 * one mutex, apart from the atomic branch size, and server code queries them as it works.
 * AdmitCall joins two of them, waiting out a pause before it reports a call's set failure. Pauses
 * use a deadline and a condition variable, so they end by themselves or when lifted early.
 */
#include "servers/sim/simulation_control.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/persist.h"
#include "platform/opc/opc_group_interfaces.h"
#include "platform/opc/opc_server_interfaces.h"

namespace torvik::sim {

namespace {

template <class Map>
void SetOrLift(Map& failures, std::wstring_view key, HRESULT error) {
    // A success code, S_FALSE included, removes the entry, so the maps hold failures only and
    // FailureOf can read a missing key as S_OK. Callers hold the mutex. A second failure for the
    // same key replaces the first.
    if (com::SUCCEEDED(error)) {
        if (const auto found = failures.find(key); found != failures.end())
            failures.erase(found);
    } else {
        failures.insert_or_assign(std::wstring(key), error);
    }
}

template <class Map>
HRESULT FailureOf(const Map& failures, std::wstring_view key) {
    const auto found = failures.find(key);
    return found == failures.end() ? com::S_OK : found->second;
}

// Which objects answer an interface: a pause holds up calls on the server object's.
enum class AnsweredBy { kServer, kGroup, kBoth };

// The IID is held by reference, so an entry must name one with static lifetime.
struct NamedInterface {
    std::wstring_view name;
    const com::IID& iid;
    AnsweredBy answeredBy;
};

// One table serves both the name lookup and the pause rule. IConnectionPointContainer is marked
// kBoth because a call's name doesn't tell which object it was made on, so a pause holds it up for
// groups too.
constexpr std::array<NamedInterface, 15> kInterfaces{{
    {L"IOPCServer", opc::IOPCServer::kIid, AnsweredBy::kServer},
    {L"IOPCCommon", opc::IOPCCommon::kIid, AnsweredBy::kServer},
    {L"IOPCServerPublicGroups", opc::IOPCServerPublicGroups::kIid, AnsweredBy::kServer},
    {L"IOPCItemProperties", opc::IOPCItemProperties::kIid, AnsweredBy::kServer},
    {L"IOPCBrowseServerAddressSpace", opc::IOPCBrowseServerAddressSpace::kIid, AnsweredBy::kServer},
    {L"IPersist", com::IPersist::kIid, AnsweredBy::kServer},
    {L"IPersistFile", com::IPersistFile::kIid, AnsweredBy::kServer},
    {L"IConnectionPointContainer", com::IConnectionPointContainer::kIid, AnsweredBy::kBoth},
    {L"IOPCGroupStateMgt", opc::IOPCGroupStateMgt::kIid, AnsweredBy::kGroup},
    {L"IOPCPublicGroupStateMgt", opc::IOPCPublicGroupStateMgt::kIid, AnsweredBy::kGroup},
    {L"IOPCItemMgt", opc::IOPCItemMgt::kIid, AnsweredBy::kGroup},
    {L"IOPCSyncIO", opc::IOPCSyncIO::kIid, AnsweredBy::kGroup},
    {L"IOPCAsyncIO", opc::IOPCAsyncIO::kIid, AnsweredBy::kGroup},
    {L"IOPCAsyncIO2", opc::IOPCAsyncIO2::kIid, AnsweredBy::kGroup},
    {L"IDataObject", com::IDataObject::kIid, AnsweredBy::kGroup},
}};

// Whether `call` ("<interface>::<method>") is one of an interface that only groups answer.
bool IsGroupCall(std::wstring_view call) {
    // "IOPCSyncIO::Read" is looked up as "IOPCSyncIO" and counts as a group call. Without "::" the
    // whole text is the name, and an unknown name counts as a server call, which a pause delays.
    const std::wstring_view name = call.substr(0, call.find(L"::"));
    for (const NamedInterface& known : kInterfaces)
        if (known.name == name)
            return known.answeredBy == AnsweredBy::kGroup;
    return false;
}

}  // namespace

void SimulationControl::RefuseItem(std::wstring_view itemId) {
    std::lock_guard lock(m_mutex);
    // Refusing an item twice has no further effect, and a single AcceptItem lifts it.
    m_refused.emplace(itemId);
}

void SimulationControl::AcceptItem(std::wstring_view itemId) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_refused.find(itemId); found != m_refused.end())
        m_refused.erase(found);
}

bool SimulationControl::IsRefused(std::wstring_view itemId) const {
    std::lock_guard lock(m_mutex);
    return m_refused.find(itemId) != m_refused.end();
}

void SimulationControl::FailReads(std::wstring_view itemId, HRESULT error) {
    std::lock_guard lock(m_mutex);
    SetOrLift(m_readFailures, itemId, error);
}

void SimulationControl::FailWrites(std::wstring_view itemId, HRESULT error) {
    std::lock_guard lock(m_mutex);
    SetOrLift(m_writeFailures, itemId, error);
}

HRESULT SimulationControl::ReadFailure(std::wstring_view itemId) const {
    std::lock_guard lock(m_mutex);
    return FailureOf(m_readFailures, itemId);
}

HRESULT SimulationControl::WriteFailure(std::wstring_view itemId) const {
    std::lock_guard lock(m_mutex);
    return FailureOf(m_writeFailures, itemId);
}

void SimulationControl::FailCall(std::wstring_view call, HRESULT error) {
    std::lock_guard lock(m_mutex);
    SetOrLift(m_callFailures, call, error);
}

HRESULT SimulationControl::CallFailure(std::wstring_view call) const {
    std::lock_guard lock(m_mutex);
    return FailureOf(m_callFailures, call);
}

void SimulationControl::SetInterfaceEnabled(REFIID iid, bool enabled) {
    std::lock_guard lock(m_mutex);
    // The set names what is switched off, so an interface nobody has mentioned is enabled.
    if (enabled)
        m_disabledInterfaces.erase(iid);
    else
        m_disabledInterfaces.insert(iid);
}

bool SimulationControl::IsInterfaceEnabled(REFIID iid) const {
    std::lock_guard lock(m_mutex);
    return !m_disabledInterfaces.contains(iid);
}

// Matches the exact, case-sensitive name. No lock is needed, as the table is constant.
std::optional<com::IID> SimulationControl::InterfaceIdOf(std::wstring_view name) {
    for (const NamedInterface& known : kInterfaces)
        if (known.name == name)
            return known.iid;
    return std::nullopt;
}

HRESULT SimulationControl::AdmitCall(std::wstring_view call) const {
    // The wait comes first so that a failure set or lifted during the pause counts for the calls
    // it held up. Group calls skip the wait but can still be given a failure.
    if (!IsGroupCall(call))
        WaitWhileStopped();
    return CallFailure(call);
}

void SimulationControl::SetFastestUpdateRate(DWORD milliseconds) {
    std::lock_guard lock(m_mutex);
    // 0 would let a group ask for "as fast as possible" and spin its thread.
    m_fastestUpdateRate = std::max<DWORD>(milliseconds, 1);
}

DWORD SimulationControl::FastestUpdateRate() const {
    std::lock_guard lock(m_mutex);
    return m_fastestUpdateRate;
}

void SimulationControl::SetLargeBranchLeaves(DWORD count) {
    // Atomic and outside the mutex: the value stands alone, so relaxed order is enough. Counts
    // above the maximum are cut to it.
    m_largeBranchLeaves.store(std::min(count, kMaxLargeBranchLeaves), std::memory_order_relaxed);
}

void SimulationControl::StopAnswering(std::chrono::milliseconds duration) {
    {
        std::lock_guard lock(m_mutex);
        // A new pause replaces the current deadline, even with an earlier one. Zero or a negative
        // duration lifts the pause, which is how ResumeAnswering works.
        if (duration.count() > 0)
            m_stoppedUntil = Clock::now() + duration;
        else
            m_stoppedUntil.reset();
    }
    // Waiting threads sleep until the deadline they last saw, so they must be woken to notice a
    // new one or none.
    m_resumed.notify_all();
}

void SimulationControl::ResumeAnswering() {
    StopAnswering(std::chrono::milliseconds(0));
}

void SimulationControl::WaitWhileStopped() const {
    std::unique_lock lock(m_mutex);
    // The condition is checked again after each wake-up, which covers spurious ones and a deadline
    // moved meanwhile. An expired deadline may stay set, since the comparison with the clock
    // already ends the wait.
    while (m_stoppedUntil && Clock::now() < *m_stoppedUntil)
        m_resumed.wait_until(lock, *m_stoppedUntil);
}

std::size_t SimulationControl::RequestShutdown(const wchar_t* reason) {
    std::size_t called = 0;
    // Works on a snapshot and without holding m_mutex, so a client's sink may call back into this
    // control without deadlocking on it.
    for (const auto& server : m_servers->Snapshot())
        called += server->RequestShutdown(reason);
    return called;
}

void SimulationControl::RequestShutdownSoon(std::optional<std::wstring> reason) {
    // The lock gives nothing if no shared_ptr owns this control; the request is then made on the
    // calling thread before returning.
    std::shared_ptr<SimulationControl> self = weak_from_this().lock();
    if (!self) {
        (void)RequestShutdown(reason ? reason->c_str() : nullptr);
        return;
    }
    // Detached: the thread owns what it uses, and a client that drops its last server object
    // from inside its sink may end the control on this very thread.
    std::thread([self = std::move(self), reason = std::move(reason)]() mutable {
        // An exception leaving a thread's function would end the process.
        try {
            (void)self->RequestShutdown(reason ? reason->c_str() : nullptr);
        } catch (...) {
            // Out of memory while listing the servers: the request is dropped.
        }
        // Drops the thread's reference as its last step. If it was the final one, the control is
        // destroyed here, so nothing after this may use it.
        self.reset();
    }).detach();
}

void SimulationControl::Reset() {
    {
        // Cleared under one lock, so other threads can't see half of these settings reset. The
        // branch size follows separately, and a shutdown request already under way is not
        // cancelled.
        std::lock_guard lock(m_mutex);
        m_refused.clear();
        m_readFailures.clear();
        m_writeFailures.clear();
        m_callFailures.clear();
        m_disabledInterfaces.clear();
        m_fastestUpdateRate = kDefaultFastestUpdateRate;
        m_stoppedUntil.reset();
    }
    m_largeBranchLeaves.store(0, std::memory_order_relaxed);
    // Releases calls held by the pause just removed; without it they would sleep until the old
    // deadline.
    m_resumed.notify_all();
}

}  // namespace torvik::sim
