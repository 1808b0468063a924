/*
 * Turns a Read request's text into a plan and keeps plans for texts that come again. Parsing
 * yields a request that no longer changes, resolving adds the items its names find, and the cache
 * hands plans out by request text. A plan resolved again shares its request object with the
 * earlier plan, and by that pointer Store finds the entry to replace. Entries, use counter and
 * character total change only under the cache's lock.
 */
#include "web/soap/read_plans.h"

#include <unordered_map>
#include <utility>

namespace torvik::web::soap {

std::shared_ptr<const ReadRequest> ParseReadRequest(std::wstring_view text) {
    auto request = std::make_shared<ReadRequest>();
    request->text = text;
    CVRequestReader reader(text, L"Read");
    request->items = ReadItemListRequest(reader, false);
    return request;
}

std::shared_ptr<const ReadPlan> ResolveReadPlan(const app::CVDocument& document,
                                                std::shared_ptr<const ReadRequest> request,
                                                std::uint64_t generation) {
    auto plan = std::make_shared<ReadPlan>();
    plan->generation = generation;
    plan->itemOf.reserve(request->items.items.size());
    std::unordered_map<const app::CVItem*, std::size_t> indexOf;
    for (const RequestItem& requested : request->items.items) {
        app::CVItem* item = document.FindItem(requested.itemName);
        if (item == nullptr) {
            plan->itemOf.push_back(ReadPlan::kNotFound);
            continue;
        }
        // The emplace inserts only for an item not seen yet, with the index it is about to get in
        // items; otherwise entry is the earlier one. Names finding A, B, A and nothing give items
        // {A, B} and itemOf {0, 1, 0, kNotFound}.
        const auto [entry, added] = indexOf.emplace(item, plan->items.size());
        if (added) {
            plan->items.push_back(item);
        }
        plan->itemOf.push_back(entry->second);
    }
    // Moved only now, because the loop above still reads the request's items.
    plan->request = std::move(request);
    return plan;
}

std::shared_ptr<const ReadPlan> CVReadPlanCache::Find(std::wstring_view requestText) {
    // Texts are compared outside the lock: a long one takes microseconds, and other readers
    // wait for nothing meanwhile.
    std::size_t next = 0;
    while (next < kMaxPlans) {
        std::shared_ptr<const ReadPlan> candidate;
        {
            std::lock_guard lock(m_lock);
            for (; next < kMaxPlans && !candidate; ++next) {
                const Entry& entry = m_entries[next];
                // The cheap length test picks candidates under the lock; the shared pointer then
                // keeps the plan alive while its text is compared without it.
                if (entry.plan && entry.plan->request->text.size() == requestText.size()) {
                    candidate = entry.plan;
                }
            }
        }
        if (candidate && candidate->request->text == requestText) {
            std::lock_guard lock(m_lock);
            // The scan's increment ran once more after the candidate was taken, so its entry is
            // next - 1. Another thread may have replaced that entry meanwhile, hence the pointer
            // check before its use is marked.
            Entry& entry = m_entries[next - 1];
            if (entry.plan == candidate) {
                entry.lastUse = ++m_uses;
            }
            return candidate;
        }
    }
    return nullptr;
}

CVReadPlanCache::Entry& CVReadPlanCache::EntryFor(const ReadPlan& plan) {
    for (Entry& entry : m_entries) {
        if (entry.plan && entry.plan->request == plan.request) {
            return entry;
        }
    }
    for (Entry& entry : m_entries) {
        if (!entry.plan) {
            return entry;
        }
    }
    // Not null here: each entry holds a plan once both loops have passed.
    return *LeastRecentlyUsed();
}

CVReadPlanCache::Entry* CVReadPlanCache::LeastRecentlyUsed() {
    Entry* oldest = nullptr;
    for (Entry& entry : m_entries) {
        if (entry.plan && (oldest == nullptr || entry.lastUse < oldest->lastUse)) {
            oldest = &entry;
        }
    }
    return oldest;
}

void CVReadPlanCache::Store(std::shared_ptr<const ReadPlan> plan) {
    const std::size_t characters = plan->request->text.size();
    if (characters > kMaxRequestCharacters) {
        return;
    }
    std::lock_guard lock(m_lock);
    const auto drop = [this](Entry& entry) {
        if (entry.plan) {
            m_characters -= entry.plan->request->text.size();
            entry.plan.reset();
        }
    };
    Entry& target = EntryFor(*plan);
    // Emptied before room is made, so the replaced text no longer counts and LeastRecentlyUsed
    // cannot pick the target.
    drop(target);
    // Ends at the latest when every entry is free: a text over the budget was refused above.
    while (m_characters + characters > kMaxRequestCharacters) {
        drop(*LeastRecentlyUsed());
    }
    target.plan = std::move(plan);
    target.lastUse = ++m_uses;
    m_characters += characters;
}

}  // namespace torvik::web::soap
