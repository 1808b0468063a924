// File: platform/com/detail/guard.h
//
// Keeps exceptions inside interface methods: runs a body and maps what it throws to an
// HRESULT, since no exception may cross an interface boundary.
#pragma once

#include <new>

#include "platform/com/hresult.h"

namespace torvik::com::detail {

template <class Body>
HRESULT GuardHresult(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace torvik::com::detail
