// File: tests/common/shutdown_recorder.h
//
// An IOPCShutdown sink for tests of servers that ask their clients to let go: it records
// each request's reason, and a test waits for as many as it expects.
//
//   auto sink = ComPtr<ShutdownRecorder>::Attach(new ShutdownRecorder);
//   ... advise it on the server's IOPCShutdown point, stop the server ...
//   EXPECT_EQ(sink->WaitFor(1).size(), 1u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/opc/opc.h"

namespace torvik::testing {

// Records IOPCShutdown::ShutdownRequest calls; WaitFor waits for the n-th.
class ShutdownRecorder final : public opc::IOPCShutdown, public com::RefCount {
public:
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        return com::QueryInterfaceAmong<opc::IOPCShutdown>(this, iid, object);
    }
    com::ULONG AddRef() override { return AddRefImpl(); }
    com::ULONG Release() override { return ReleaseImpl(this); }

    com::HRESULT ShutdownRequest(com::LPCWSTR reason) override {
        {
            std::lock_guard lock(m_mutex);
            m_reasons.push_back(reason == nullptr ? std::nullopt
                                                  : std::optional<std::wstring>(reason));
        }
        m_changed.notify_all();
        return com::S_OK;
    }

    // The reasons of the first `count` requests (null reasons as nullopt); fewer after a
    // generous bound, so that a broken server fails instead of hanging.
    std::vector<std::optional<std::wstring>> WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10),
                           [&] { return m_reasons.size() >= count; });
        return m_reasons;
    }

private:
    std::mutex m_mutex;  // guards m_reasons; a leaf
    std::condition_variable m_changed;
    std::vector<std::optional<std::wstring>> m_reasons;
};

}  // namespace torvik::testing
