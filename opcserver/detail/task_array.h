// File: opcserver/detail/task_array.h
//
// An out-array in task memory under construction: freed on every early return, handed to
// the caller with Detach once the call succeeds.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/task_memory.h"

namespace torvik::opcserver::detail {

template <class T>
class TaskArray {
    // The caller frees the array with CoTaskMemFree alone, so elements own nothing.
    static_assert(std::is_trivially_destructible_v<T>);

public:
    // Zero-initialised room for `count` elements (value-initialised, so structures get their
    // defaults); empty when out of memory.
    explicit TaskArray(std::size_t count) : m_data(com::CoTaskMemAllocArray<T>(count)) {
        if (m_data != nullptr)
            for (std::size_t i = 0; i < count; ++i)
                new (&m_data[i]) T();
    }
    TaskArray(const TaskArray&) = delete;
    TaskArray& operator=(const TaskArray&) = delete;
    ~TaskArray() { com::CoTaskMemFree(m_data); }

    explicit operator bool() const { return m_data != nullptr; }
    T& operator[](std::size_t i) { return m_data[i]; }
    T* Get() { return m_data; }
    T* Detach() { return std::exchange(m_data, nullptr); }

private:
    T* m_data;
};

}  // namespace torvik::opcserver::detail
