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

ReadResults::ReadResults(std::vector<ItemReading> readings, ArrayForm form, std::wstring_view text,
                         std::vector<std::size_t> ends)
    : m_readings(std::move(readings)),
      m_kept(m_readings.size()),
      m_form(form),
      m_text(text),
      m_ends(std::move(ends)) {
    // Only kept values are compared; arrays and long texts would only take room. A cleared
    // reading must never match, however much a later one looks like an empty one.
    for (std::size_t i = 0; i < m_readings.size(); ++i) {
        m_kept[i] = Reusable(m_readings[i]);
        if (!m_kept[i]) {
            m_readings[i] = ItemReading{};
        }
    }
}

bool ReadResults::WrittenFrom(std::size_t item, const ItemReading& reading, ArrayForm form) const {
    const ItemReading& kept = m_readings[item];
    const HubItemState& mine = kept.state;
    const HubItemState& theirs = reading.state;
    return m_kept[item] && Reusable(reading) && mine.quality == theirs.quality &&
           mine.timestampPresent == theirs.timestampPresent &&
           mine.timestamp.dwLowDateTime == theirs.timestamp.dwLowDateTime &&
           mine.timestamp.dwHighDateTime == theirs.timestamp.dwHighDateTime &&
           kept.configuredType == reading.configuredType && kept.accepted == reading.accepted &&
           m_form == form && SameValue(mine.value, theirs.value);
}

std::wstring_view ReadResults::Text(std::size_t requested) const {
    const std::size_t start = requested == 0 ? 0 : m_ends[requested - 1];
    return std::wstring_view(m_text).substr(start, m_ends[requested] - start);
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
