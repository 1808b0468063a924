// File: app/hub_tags.h
//
// The seam to the hub's own OPC server, whose tag table publishes every item of the project as
// a hub tag. The toolkit layer installs its implementation once at start-up; until then (and
// in tests that install none) a null implementation accepts every call and creates no tags.
//
//   SetHubTags(&toolkitTags);     // start-up, before the first project is opened
//   item.PublishTag();            // CVItem calls CreateTag / UpdateTag / RemoveTag
//   SetHubTags(nullptr);          // shutdown, after the document is destroyed
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/types.h"
#include "platform/com/variant_types.h"

namespace torvik::app {

using TagHandle = std::uint32_t;

// The toolkit's tag table. Calls come from the user-interface thread and the document's
// worker thread (CreateTag, RemoveTag) and from every thread that delivers item values
// (UpdateTag, with that item's value lock held), so implementations must be free-threaded
// and must not call back into the project.
class IHubTags {
public:
    virtual ~IHubTags() = default;
    // Creates a tag named `name` (ANSI bytes, at most 259) with an initial value and quality;
    // `userData` comes back to the write callback. Returns the tag's handle; the toolkit's
    // failure value is returned as it comes and makes later calls on it do nothing.
    virtual TagHandle CreateTag(std::string_view name, const com::VARIANT& value, com::WORD quality,
                                bool writable, void* userData) = 0;
    // Gives the tag a new value, quality and timestamp.
    virtual void UpdateTag(TagHandle tag, const com::VARIANT& value, com::WORD quality,
                           com::FILETIME timestamp) = 0;
    // Removes the tag from the hub's server.
    virtual void RemoveTag(TagHandle tag) = 0;
};

// Installs the process-wide tag table (null restores the null one). The caller keeps it alive
// until it is replaced; install it while no item exists.
void SetHubTags(IHubTags* tags);

// The installed tag table, never null.
IHubTags& HubTags();

}  // namespace torvik::app
