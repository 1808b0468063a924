// File: app/record_runtime.h
//
// The slot through which the OPC client layer hangs its run-time connection state (interface
// pointers, cookies, notification objects) on a server or group record without the project
// model knowing its shape. The record owns the state and destroys it with itself, after the
// server connector has torn the connection down.
#pragma once

#include <atomic>
#include <memory>

namespace torvik::app {

class RecordRuntime {
public:
    virtual ~RecordRuntime() = default;
};

// A record's runtime: attached once by the thread that first connects the record, read by
// any thread (the single-item writes of other threads look it up while a connect may attach
// it). Replacing an attached runtime is not allowed while other threads may read it.
class RuntimeSlot {
public:
    RecordRuntime* Get() const { return m_view.load(std::memory_order_acquire); }
    void Set(std::unique_ptr<RecordRuntime> runtime) {
        m_owned = std::move(runtime);
        m_view.store(m_owned.get(), std::memory_order_release);
    }

private:
    std::unique_ptr<RecordRuntime> m_owned;
    std::atomic<RecordRuntime*> m_view{nullptr};
};

}  // namespace torvik::app
