/*
 * Keeps the process-wide tag table that items publish through. It starts as a null table whose
 * handle 0 CVItem treats as no tag.
 */
#include "app/hub_tags.h"

#include <atomic>

namespace torvik::app {
namespace {

class NullHubTags final : public IHubTags {
public:
    TagHandle CreateTag(std::string_view, const com::VARIANT&, com::WORD, bool, void*) override {
        return 0;
    }
    void UpdateTag(TagHandle, const com::VARIANT&, com::WORD, com::FILETIME) override {}
    void RemoveTag(TagHandle) override {}
};

NullHubTags g_nullTags;
std::atomic<IHubTags*> g_tags{&g_nullTags};

}  // namespace

void SetHubTags(IHubTags* tags) {
    // Pairs with the acquire load in HubTags(), so a thread that gets the new table sees it fully
    // constructed.
    g_tags.store(tags != nullptr ? tags : &g_nullTags, std::memory_order_release);
}

IHubTags& HubTags() {
    return *g_tags.load(std::memory_order_acquire);
}

}  // namespace torvik::app
