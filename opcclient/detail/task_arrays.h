// File: opcclient/detail/task_arrays.h
//
// Owners of the arrays a server hands back in task memory, so that every path out of an
// operation frees them.
#pragma once

#include <vector>

#include "app/item.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcclient::detail {

// One task-memory array; frees it (and nothing inside) on destruction.
template <class T>
class TaskArray {
public:
    TaskArray() = default;
    ~TaskArray() { com::CoTaskMemFree(m_data); }
    TaskArray(const TaskArray&) = delete;
    TaskArray& operator=(const TaskArray&) = delete;

    T** Out() { return &m_data; }
    T* Get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }
    T& operator[](std::size_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
};

// The code a failed item is reported with: its own error when one came back and it is
// negative, otherwise the call's result.
inline com::HRESULT ItemCode(com::HRESULT call, const TaskArray<com::HRESULT>& errors,
                             std::size_t i) {
    return errors && com::FAILED(errors[i]) ? errors[i] : call;
}

// Whether item `i` succeeded: the call succeeded and its error, when one came back, is not
// negative.
inline bool ItemSucceeded(com::HRESULT call, const TaskArray<com::HRESULT>& errors, std::size_t i) {
    return com::SUCCEEDED(call) && (!errors || com::SUCCEEDED(errors[i]));
}

// The server handles of `items`, in order.
template <class Items>
std::vector<opc::OPCHANDLE> ServerHandles(const Items& items) {
    std::vector<opc::OPCHANDLE> handles;
    handles.reserve(items.size());
    for (const app::CVItem* item : items) {
        handles.push_back(item->ServerHandle());
    }
    return handles;
}

}  // namespace torvik::opcclient::detail
