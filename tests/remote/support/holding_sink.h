// File: tests/remote/support/holding_sink.h
//
// A data callback that can be made to hold its caller, as a client that stops reading its
// callbacks.
//
//   auto sink = ComPtr<HoldingSink>::Attach(new HoldingSink);
//   sink->Hold(true);            // the next callback blocks until Hold(false)
//   sink->WaitForCalls(1);       // the number of callbacks that came
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/data_change_sink.h"

namespace torvik::testing {

class HoldingSink final : public DataChangeSink {
public:
    com::HRESULT OnDataChange(com::DWORD, opc::OPCHANDLE, com::HRESULT, com::HRESULT,
                              com::DWORD count, opc::OPCHANDLE*, com::VARIANT*, com::WORD*,
                              com::FILETIME*, com::HRESULT*) override {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_lastCount = count;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        return com::S_OK;
    }

    void Hold(bool holding) {
        std::lock_guard lock(m_mutex);
        m_holding = holding;
        m_changed.notify_all();
    }
    // Waits until `calls` callbacks have come; the number that came.
    int WaitForCalls(int calls, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_calls >= calls; });
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_calls = 0;
    com::DWORD m_lastCount = 0;
};

}  // namespace torvik::testing
