// File: tests/opcserver/data_callback_recorder.h
//
// A client's IOPCDataCallback that records every call, for the server core's tests. Calls
// arrive on the group's thread; tests wait for them with WaitFor (an event, no sleeping).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/opc/opc_group_interfaces.h"

namespace torvik::opcserver::testing {

using namespace com;
using namespace opc;

// One recorded call, whichever of the four methods it came in by. Which maps are filled depends on
// the kind: data changes and read completions fill all three, a write completion only the errors,
// a cancel none. Record initialises this struct by position, so a member added or moved here has
// to be matched there.
struct Callback {
    enum Kind { kDataChange, kReadComplete, kWriteComplete, kCancelComplete } kind;
    DWORD transactionId = 0;
    OPCHANDLE group = 0;
    // Stays S_OK for write and cancel completions, whose callbacks have no such argument.
    HRESULT masterQuality = S_OK;
    HRESULT masterError = S_OK;
    // By client item handle.
    std::map<OPCHANDLE, Variant> values;
    std::map<OPCHANDLE, WORD> qualities;
    std::map<OPCHANDLE, HRESULT> errors;
};

class DataCallbackRecorder final : public IOPCDataCallback, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCDataCallback>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // The time stamps are dropped here and in OnReadComplete, so tests cannot check them through
    // the recorder.
    HRESULT OnDataChange(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error,
                         DWORD count, OPCHANDLE* items, VARIANT* values, WORD* qualities, FILETIME*,
                         HRESULT* errors) override {
        Record(Callback::kDataChange, transid, group, quality, error, count, items, values,
               qualities, errors);
        return S_OK;
    }
    HRESULT OnReadComplete(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error,
                           DWORD count, OPCHANDLE* items, VARIANT* values, WORD* qualities,
                           FILETIME*, HRESULT* errors) override {
        Record(Callback::kReadComplete, transid, group, quality, error, count, items, values,
               qualities, errors);
        return S_OK;
    }
    HRESULT OnWriteComplete(DWORD transid, OPCHANDLE group, HRESULT error, DWORD count,
                            OPCHANDLE* items, HRESULT* errors) override {
        // Null values and qualities tell Record to leave those two maps empty.
        Record(Callback::kWriteComplete, transid, group, S_OK, error, count, items, nullptr,
               nullptr, errors);
        return S_OK;
    }
    HRESULT OnCancelComplete(DWORD transid, OPCHANDLE group) override {
        // The count of 0 keeps Record's loop from running, so the null arrays are not touched.
        Record(Callback::kCancelComplete, transid, group, S_OK, S_OK, 0, nullptr, nullptr, nullptr,
               nullptr);
        return S_OK;
    }

    // Waits (at most a generous bound, so a broken server fails instead of hanging) for the
    // first recorded call from index `from` on that matches; returns its index or -1.
    int WaitFor(std::function<bool(const Callback&)> match, std::size_t from = 0) {
        std::unique_lock lock(m_mutex);
        int found = -1;
        // The predicate runs before the first wait too, so a call recorded earlier is found at
        // once; each wake-up scans again from `from`. It runs with m_mutex held, so `match` must
        // not call At or Count, which lock the same non-recursive mutex. After a timeout `found`
        // is still -1.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (std::size_t i = from; i < m_calls.size(); ++i)
                if (match(m_calls[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }

    // Returns a copy, because a later push_back can move the vector's elements. An index of -1
    // from a failed WaitFor becomes a huge size_t, and at() throws.
    Callback At(int index) {
        std::lock_guard lock(m_mutex);
        return m_calls.at(static_cast<std::size_t>(index));
    }

    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    void Record(Callback::Kind kind, DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error,
                DWORD count, OPCHANDLE* items, VARIANT* values, WORD* qualities, HRESULT* errors) {
        // Filled before the lock is taken, so the mutex is held just for the append.
        Callback call{kind, transid, group, quality, error, {}, {}, {}};
        for (DWORD i = 0; i < count; ++i) {
            // If a client handle occurs twice in one call, emplace keeps the first value, while
            // the assignments below keep the last quality and error.
            if (values != nullptr)
                call.values.emplace(items[i], Variant(values[i]));
            if (qualities != nullptr)
                call.qualities[items[i]] = qualities[i];
            call.errors[items[i]] = errors[i];
        }
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_changed.notify_all();
    }

    // Guards the calls; the group's thread records, the test thread waits.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Callback> m_calls;
};

}  // namespace torvik::opcserver::testing
