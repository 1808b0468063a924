// File: web/soap/read_plans.h
//
// Read requests as read before, so that a client that polls the same item list again and
// again is answered without its request being parsed and its names looked up each time.
//
// A plan holds what a request asked for and the items its names found at one generation of
// the project (CVDocument::ProjectGeneration). Those items may be used only under the project
// lock and only while the generation is still the plan's: every link and unlink of an item,
// alone or with its group or server, moves it, and a renamed item is unlinked meanwhile.
//
//   std::shared_ptr<const ReadPlan> plan = plans.Find(text);      // null: not seen before
//   ... under the project lock: plan = ResolveReadPlan(document, plan->request, generation)
//   plans.Store(plan);                                             // after the lock
//
// Any thread. The cache's lock guards only its own entries: it is never held while the
// project lock is taken, nor the reverse, and never while a request text is compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "web/soap/read_results.h"
#include "web/soap/xmlda_requests.h"

namespace torvik::web::soap {

// A Read request as read from its text.
struct ReadRequest {
    std::wstring text;  // the normalised request text, which the cache compares
    ItemListRequest items;
};

struct ReadPlan {
    // Marks a requested item whose name found none.
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    std::shared_ptr<const ReadRequest> request;
    std::uint64_t generation = 0;
    // The items the names found at `generation`, each once (a request may name one item many
    // times, and then it is read once), in the order of their first request.
    std::vector<app::CVItem*> items;
    // Per requested item, the index of its item in `items`, or kNotFound.
    std::vector<std::size_t> itemOf;
    // The results its Reads wrote, for the next Read of it; mutable as a cache of its own.
    mutable CVReadResultStore results;
};

// Reads `text` as a Read request.
std::shared_ptr<const ReadRequest> ParseReadRequest(std::wstring_view text);

// The plan of `request` at the project's current generation, given as `generation`; the
// caller holds the project lock.
std::shared_ptr<const ReadPlan> ResolveReadPlan(const app::CVDocument& document,
                                                std::shared_ptr<const ReadRequest> request,
                                                std::uint64_t generation);

class CVReadPlanCache {
public:
    // The plan stored for exactly `requestText`, or null.
    std::shared_ptr<const ReadPlan> Find(std::wstring_view requestText);
    // Keeps `plan` in place of one for the same request, making room by dropping the least
    // recently used; a request longer than the cache's whole budget is not kept.
    void Store(std::shared_ptr<const ReadPlan> plan);

private:
    // The bounds: the polls of a few clients, of up to some ten thousand items (a
    // 1000-item request is about 70000 characters); about 10 MB at most with the plans.
    static constexpr std::size_t kMaxPlans = 16;
    static constexpr std::size_t kMaxRequestCharacters = 1024 * 1024;

    struct Entry {
        std::shared_ptr<const ReadPlan> plan;  // null: a free entry
        std::uint64_t lastUse = 0;
    };

    // The entry of `plan`'s request, else a free one, else the least recently used.
    Entry& EntryFor(const ReadPlan& plan);
    // The stored entry used least recently; null when none is stored.
    Entry* LeastRecentlyUsed();

    std::mutex m_lock;  // guards the members below
    std::array<Entry, kMaxPlans> m_entries;
    std::uint64_t m_uses = 0;
    std::size_t m_characters = 0;  // of the stored requests' texts
};

}  // namespace torvik::web::soap
