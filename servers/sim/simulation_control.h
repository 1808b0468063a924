// File: servers/sim/simulation_control.h
//
// The switches that make the simulation server a programmable test peer: refused items,
// failing reads, writes and calls of server objects and groups, switched-off interfaces, the
// fastest update rate new server objects grant, a pause in answering, and shutdown requests to
// every connected client. One control is shared by both simulation classes; tests reach it
// directly, other processes through the "Control." items of the address space.
//
//   SimulationControl& control = servers->Control();
//   control.FailReads(L"Random.Long", E_FAIL);
//   control.StopAnswering(std::chrono::seconds(5));
//   control.RequestShutdown(L"Maintenance");
//
// Threads: every method is free-threaded. Server calls (AdmitCall) and address-space calls
// wait in WaitWhileStopped; nothing else blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "opcserver/live_servers.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace torvik::sim {

using com::DWORD;
using com::HRESULT;
using com::REFIID;

class SimulationControl : public std::enable_shared_from_this<SimulationControl> {
public:
    static constexpr DWORD kDefaultFastestUpdateRate = 10;

    SimulationControl() = default;
    SimulationControl(const SimulationControl&) = delete;
    SimulationControl& operator=(const SimulationControl&) = delete;

    // FindItem answers OPC_E_UNKNOWNITEMID for a refused id (compared exactly).
    void RefuseItem(std::wstring_view itemId);
    void AcceptItem(std::wstring_view itemId);
    bool IsRefused(std::wstring_view itemId) const;

    // Reads or writes of an item fail with `error`; S_OK (or any success) lifts the failure.
    void FailReads(std::wstring_view itemId, HRESULT error);
    void FailWrites(std::wstring_view itemId, HRESULT error);
    // The failure set for an item, S_OK when none.
    HRESULT ReadFailure(std::wstring_view itemId) const;
    HRESULT WriteFailure(std::wstring_view itemId) const;

    // A call of a server object or group named "<interface>::<method>" (e.g.
    // "IOPCServer::AddGroup", "IOPCAsyncIO2::Read", "IOPCItemMgt::AddItems") fails with
    // `error` before it runs; S_OK lifts the failure.
    void FailCall(std::wstring_view call, HRESULT error);
    HRESULT CallFailure(std::wstring_view call) const;

    // The QueryInterface of server objects and groups refuses a switched-off interface (a
    // group without IOPCAsyncIO2, say, makes a client fall back to 1.0). The names that
    // InterfaceIdOf knows are the ones server objects and groups answer; IUnknown is always
    // answered, and IConnectionPointContainer goes for both kinds of object at once.
    void SetInterfaceEnabled(REFIID iid, bool enabled);
    bool IsInterfaceEnabled(REFIID iid) const;
    static std::optional<com::IID> InterfaceIdOf(std::wstring_view name);

    // What the simulation's server objects and groups ask on entry to each call (their
    // ServerSettings::admitCall): calls on interfaces of the server object wait out a pause,
    // those only groups answer run on (their items wait where they must, see
    // SimulationSpace), and then the failure chosen for the call, S_OK for none.
    [[nodiscard]] HRESULT AdmitCall(std::wstring_view call) const;

    // Server objects created from now on revise requested update rates below this one to it
    // (at least 1 ms).
    void SetFastestUpdateRate(DWORD milliseconds);
    DWORD FastestUpdateRate() const;

    // How many leaves the address spaces' large branch "Large" holds (0: no such branch), at
    // most kMaxLargeBranchLeaves; a test or benchmark asks for 20000 or 100000 of them. The
    // leaves cost nothing until they are browsed or added.
    void SetLargeBranchLeaves(DWORD count);
    DWORD LargeBranchLeaves() const { return m_largeBranchLeaves.load(std::memory_order_relaxed); }
    static constexpr DWORD kMaxLargeBranchLeaves = 999'999;  // the six digits of a leaf's name

    // Every server call and item access waits until the pause ends (a pause of 0 ends one).
    void StopAnswering(std::chrono::milliseconds duration);
    void ResumeAnswering();
    void WaitWhileStopped() const;

    // Calls IOPCShutdown::ShutdownRequest on every client of every live simulation server
    // object, on the calling thread; `reason` may be null. Returns how many sinks were called.
    std::size_t RequestShutdown(const wchar_t* reason);
    // The same on a thread of its own, for callers inside a server call. That thread keeps
    // the control alive while it runs; a control not owned by a shared_ptr asks at once.
    void RequestShutdownSoon(std::optional<std::wstring> reason);

    // Lifts every switch above.
    void Reset();

    // The list the simulation's class factories make their server objects with, so that
    // shutdown requests reach them.
    const std::shared_ptr<opcserver::LiveServers>& Servers() const { return m_servers; }

private:
    using Clock = std::chrono::steady_clock;

    const std::shared_ptr<opcserver::LiveServers> m_servers =
        std::make_shared<opcserver::LiveServers>();

    // Guards every member below. A leaf: released before any server or sink is called. Any
    // thread.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_resumed;
    std::set<std::wstring, std::less<>> m_refused;
    std::map<std::wstring, HRESULT, std::less<>> m_readFailures;
    std::map<std::wstring, HRESULT, std::less<>> m_writeFailures;
    std::map<std::wstring, HRESULT, std::less<>> m_callFailures;
    std::set<com::IID> m_disabledInterfaces;
    DWORD m_fastestUpdateRate = kDefaultFastestUpdateRate;
    std::optional<Clock::time_point> m_stoppedUntil;

    // Read on every lookup of an item, so without the mutex.
    std::atomic<DWORD> m_largeBranchLeaves{0};
};

}  // namespace torvik::sim
