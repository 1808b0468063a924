// File: opcserver/detail/callback_data.h
//
// The parallel arrays of one data callback (2.0) or data stream (1.0): client handles,
// values, qualities, timestamps and errors of the items it carries.
#pragma once

#include <vector>

#include "opcserver/detail/item_io.h"
#include "platform/com/variant.h"

namespace torvik::opcserver::detail {

// Variants are handed on as a VARIANT array.
static_assert(sizeof(com::Variant) == sizeof(VARIANT));

struct CallbackData {
    std::vector<opc::OPCHANDLE> clientHandles;
    std::vector<com::Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timestamps;
    std::vector<HRESULT> errors;

    void Add(opc::OPCHANDLE clientHandle, ReadResult&& read);
    void Reserve(std::size_t count);
    DWORD Count() const { return static_cast<DWORD>(clientHandles.size()); }
    // S_FALSE when any quality is not good.
    HRESULT MasterQuality() const;
    // S_FALSE when any error is set.
    HRESULT MasterError() const;
};

// Whether every error is S_OK.
bool AllSucceeded(const std::vector<HRESULT>& errors);

}  // namespace torvik::opcserver::detail
