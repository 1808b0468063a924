/*
 * Keeps the five arrays in step, so that one index means the same item in each of them, and sums
 * up their qualities and errors in two master codes.
 */
#include "opcserver/detail/callback_data.h"

#include <algorithm>
#include <utility>

#include "platform/opc/opc_constants.h"

namespace torvik::opcserver::detail {

using namespace com;

void CallbackData::Add(opc::OPCHANDLE clientHandle, ReadResult&& read) {
    clientHandles.push_back(clientHandle);
    values.push_back(std::move(read.value));
    qualities.push_back(read.quality);
    timestamps.push_back(read.timestamp);
    errors.push_back(read.error);
}

void CallbackData::Reserve(std::size_t count) {
    clientHandles.reserve(count);
    values.reserve(count);
    qualities.reserve(count);
    timestamps.reserve(count);
    errors.reserve(count);
}

// Masking leaves the substatus and limit bits out, so a good value with a limit bit set still
// counts as good. With no items the result is S_OK.
HRESULT CallbackData::MasterQuality() const {
    const bool allGood = std::all_of(qualities.begin(), qualities.end(), [](WORD quality) {
        return (quality & opc::OPC_QUALITY_MASK) == opc::OPC_QUALITY_GOOD;
    });
    return allGood ? S_OK : S_FALSE;
}

HRESULT CallbackData::MasterError() const {
    return AllSucceeded(errors) ? S_OK : S_FALSE;
}

// Compares with S_OK itself, so a success code such as S_FALSE counts as an error here.
bool AllSucceeded(const std::vector<HRESULT>& errors) {
    return std::all_of(errors.begin(), errors.end(), [](HRESULT error) { return error == S_OK; });
}

}  // namespace torvik::opcserver::detail
