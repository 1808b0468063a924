// File: web/soap/read_results.h
//
// The item results a Read plan's replies carried, each with what it was written from, so that
// a poll whose items have not changed since the previous one copies their text instead of
// writing it again (clients poll far more often than values change).
//
// An item's result text depends on the state Read copied under the project lock (value,
// quality, timestamp and whether there is one), the item's configured type (the type named
// while there is no value) and whether its server accepted it, the array form, and on what
// the plan fixes: the requested name, client handle and options, and the item the name found.
// A kept text is used only while all of these are equal; a plan lives at one generation of the
// project, so an item removed or renamed gets a new plan and no kept text.
//
//   std::shared_ptr<const ReadResults> kept = plan.results.Current();    // after the lock
//   ... per requested item: a kept->items[i] that IsRenderedFrom(reading, form) is copied;
//   ... else the result is written and, if Reusable(reading), kept in a copy of `kept`;
//   plan.results.Replace(copy);
//
// Values kept are scalars and texts of up to kMaxReusedTextLength characters: their inputs
// compare cheaply. Arrays are written afresh each time (invalid array data is also logged).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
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

// One requested item's result as written into a reply ("Items" element whole).
struct RenderedItem {
    ItemReading reading;  // without arrayItemId: arrays are not kept
    ArrayForm form = ArrayForm::kSchemaTypes;
    std::wstring text;

    // Whether the text is the one `reading` would give in `form`.
    bool IsRenderedFrom(const ItemReading& other, ArrayForm otherForm) const;
};

// The kept results of one plan, by requested item; immutable once published.
struct ReadResults {
    std::vector<std::shared_ptr<const RenderedItem>> items;  // null: none kept
    std::size_t characters = 0;                              // of the kept texts
};

// The kept results of a plan, shared by the Reads of it on any thread.
//
// Its lock is a leaf: held only to copy or swap the pointer, never while another lock is
// taken, and never taken under the project lock or a value lock.
class CVReadResultStore {
public:
    // The kept texts of a plan stop at about 4 MB, which bounds every plan's share.
    static constexpr std::size_t kMaxCharacters = 1024 * 1024;

    // The results kept last, or null.
    std::shared_ptr<const ReadResults> Current() const;
    // Keeps `results` instead; a Read that kept results meanwhile is overtaken, which costs only
    // writing those again.
    void Replace(std::shared_ptr<const ReadResults> results);

private:
    mutable std::mutex m_lock;  // guards m_current
    std::shared_ptr<const ReadResults> m_current;
};

}  // namespace torvik::web::soap
