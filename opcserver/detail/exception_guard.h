// File: opcserver/detail/exception_guard.h
//
// Exceptions never leave an interface method. Methods that allocate are written as
// function-try-blocks ending in
//   catch (...) { return detail::CurrentExceptionToHresult(); }
#pragma once

#include <new>

#include "platform/com/hresult.h"

namespace torvik::opcserver::detail {

// The HRESULT for the exception being handled: E_OUTOFMEMORY for bad_alloc, else E_FAIL.
inline com::HRESULT CurrentExceptionToHresult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (...) {
        return com::E_FAIL;
    }
}

}  // namespace torvik::opcserver::detail
