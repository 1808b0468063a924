#include "web/soap/read_results.h"

#include <cstring>
#include <utility>

namespace torvik::web::soap {

namespace {

// Types whose value is held whole in the VARIANT's eight value bytes.
bool IsInlineScalar(com::VARTYPE type) {
    switch (type) {
        case com::VT_EMPTY:
        case com::VT_NULL:
        case com::VT_I1:
        case com::VT_UI1:
        case com::VT_I2:
        case com::VT_UI2:
        case com::VT_I4:
        case com::VT_UI4:
        case com::VT_I8:
        case com::VT_UI8:
        case com::VT_INT:
        case com::VT_UINT:
        case com::VT_R4:
        case com::VT_R8:
        case com::VT_BOOL:
        case com::VT_ERROR:
        case com::VT_CY:
        case com::VT_DATE:
            return true;
        default:
            return false;
    }
}

// Whether two reusable values are equal. The eight value bytes are compared whole, so bytes
// a narrower type leaves unset can only make equal values differ, which writes them again.
bool SameValue(const com::Variant& a, const com::Variant& b) {
    if (a.vt != b.vt) {
        return false;
    }
    if (a.vt == com::VT_BSTR) {
        return a.Text() == b.Text();
    }
    return std::memcmp(&a.llVal, &b.llVal, sizeof a.llVal) == 0;
}

}  // namespace

bool Reusable(const ItemReading& reading) {
    const com::Variant& value = reading.state.value;
    return IsInlineScalar(value.vt) ||
           (value.vt == com::VT_BSTR && value.Text().size() <= kMaxReusedTextLength);
}

bool RenderedItem::IsRenderedFrom(const ItemReading& other, ArrayForm otherForm) const {
    const HubItemState& mine = reading.state;
    const HubItemState& theirs = other.state;
    return mine.quality == theirs.quality && mine.timestampPresent == theirs.timestampPresent &&
           mine.timestamp.dwLowDateTime == theirs.timestamp.dwLowDateTime &&
           mine.timestamp.dwHighDateTime == theirs.timestamp.dwHighDateTime &&
           reading.configuredType == other.configuredType && reading.accepted == other.accepted &&
           form == otherForm && SameValue(mine.value, theirs.value);
}

std::shared_ptr<const ReadResults> CVReadResultStore::Current() const {
    std::lock_guard lock(m_lock);
    return m_current;
}

void CVReadResultStore::Replace(std::shared_ptr<const ReadResults> results) {
    {
        std::lock_guard lock(m_lock);
        m_current.swap(results);
    }
    // `results` now holds the previous ones, freed here outside the lock.
}

}  // namespace torvik::web::soap
