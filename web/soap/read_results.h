// File: web/soap/read_results.h
//
// The item results of a Read plan's last reply, each with what it was written from, so that a
// poll whose items have not changed since copies their text instead of writing it again
// (clients poll far more often than values change).
//
// An item's result text depends on the state Read copied under the project lock (value,
// quality, timestamp and whether there is one), the item's configured type (the type named
// while there is no value) and whether its server accepted it, the array form, and on what
// the plan fixes: the requested name, client handle and options, and the item the name found.
// A kept text is used only while all of these are equal; a plan lives at one generation of the
// project, so an item removed or renamed gets a new plan and no kept text.
//
// Values kept are scalars and texts of up to kMaxReusedTextLength characters, whose inputs
// compare cheaply; arrays are written afresh each time (invalid array data is also logged).
//
//   std::shared_ptr<const ReadResults> kept = plan.results.Current();    // after the lock
//   ... item i: kept->WrittenFrom(plan.itemOf[i], reading, form) ? copy kept->Text(i) : write
//   plan.results.Replace(std::make_shared<ReadResults>(...));  // if a kept one was written
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "web/soap/hub_items.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::web::soap {

// An item as Read found it, copied under the project lock so that its result is made after.
struct ItemReading {
    HubItemState state;
    com::VARTYPE configuredType = com::VT_EMPTY;
    bool accepted = false;
    std::wstring arrayItemId;  // only for an array, whose invalid data is logged under it
};

// Longest text value whose result is kept.
inline constexpr std::size_t kMaxReusedTextLength = 64;

// Whether a result made from `reading` may be kept: its value is a scalar or a short text.
bool Reusable(const ItemReading& reading);

// One reply's item results, immutable once made.
class ReadResults {
public:
    // The results of one reply: `readings` by plan item (those not Reusable are emptied),
    // `text` the "Items" elements of all requested items one after another, `ends[i]` where
    // requested item i's ends in it.
    ReadResults(std::vector<ItemReading> readings, ArrayForm form, std::wstring_view text,
                std::vector<std::size_t> ends);

    // Whether plan item `item`'s results were written from `reading` in `form`, so that their
    // texts are the ones these give now.
    bool WrittenFrom(std::size_t item, const ItemReading& reading, ArrayForm form) const;
    // The "Items" element of requested item `requested`.
    std::wstring_view Text(std::size_t requested) const;

private:
    std::vector<ItemReading> m_readings;
    std::vector<bool> m_kept;  // by plan item: whether its reading was kept to compare
    ArrayForm m_form;
    std::wstring m_text;
    std::vector<std::size_t> m_ends;
};

// The results of a plan's last reply, shared by the Reads of it on any thread.
//
// Its lock is a leaf: held only to copy or swap the pointer, never while another lock is
// taken, and never taken under the project lock or a value lock.
class CVReadResultStore {
public:
    // A reply's item list longer than this (4 MB) is not kept.
    static constexpr std::size_t kMaxCharacters = 1024 * 1024;

    // The results kept last, or null.
    std::shared_ptr<const ReadResults> Current() const;
    // Keeps `results` instead. Two Reads that wrote results at once each keep theirs in turn;
    // either is right for its inputs.
    void Replace(std::shared_ptr<const ReadResults> results);

private:
    mutable std::mutex m_lock;  // guards m_current
    std::shared_ptr<const ReadResults> m_current;
};

}  // namespace torvik::web::soap
