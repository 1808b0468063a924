// File: hub/hub_write_through.h
//
// The hub's write callback: a client of the hub's own OPC server writes a hub tag, the
// toolkit calls HubWriteCallback on its thread with the tag's item as user data, and the
// value goes on to the item's source server, synchronously or as an asynchronous 2.0 write
// as the project's web write mode says, with up to three attempts a second apart. The
// client's write succeeds once the item was found; the source server's report of the value
// follows later, and a value that reached no server is reported in the event log.
//
// The toolkit may call back with the user data of a tag that is being removed, and a write
// runs for seconds. So the write-through is also the tag table the items see: it knows which
// items have a tag, refuses writes to any other, and the removal of a tag (the item's
// destruction) waits for the write-through that uses its item, cutting its pauses short.
//
//   HubWriteThrough writeThrough(toolkitTags, {.writes = &writes});
//   app::SetHubTags(&writeThrough);           // before the first item is published
//   writeThrough.SetDocument(&document);      // once the document exists
//   ...
//   writeThrough.Drain();                     // before the document goes
//
// Threads: the callback runs on the toolkit's threads, several at once; the tag calls come
// as app/hub_tags.h says; SetDocument and Drain on the user-interface thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "app/document.h"
#include "app/hub_tags.h"
#include "app/item.h"
#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"

namespace torvik::hub {

// Attempts of one client write, and the pause after each failed one but the last.
inline constexpr int kWriteThroughAttempts = 3;
inline constexpr std::chrono::milliseconds kWriteThroughPause{1000};

inline constexpr std::wstring_view kWriteOkText = L"Write OPC OK!";
inline constexpr std::wstring_view kWriteErrorText = L"Write OPC Error!";
// A client's value that reached no source server: every attempt failed or the item went.
inline constexpr std::wstring_view kWriteLostFormat =
    L"Write OPC Error! The value written to '%s' did not reach its server";

// The single-item writes of the OPC client. Any thread; each logs its own failure.
class IItemWrites {
public:
    virtual ~IItemWrites() = default;
    virtual bool WriteItemSync(app::CVItem& item, const com::VARIANT& value) = 0;
    virtual bool WriteItemAsync20(app::CVItem& item, const com::VARIANT& value) = 0;
};

struct WriteThroughServices {
    IItemWrites* writes = nullptr;  // required
    // The pause between attempts. Empty: a wait that the removal of the item's tag or Drain
    // cuts short.
    std::function<void(std::chrono::milliseconds)> pause{};
};

// Makes HubWriteCallback pass writes on while it lives (one at a time); destroy it only when
// the toolkit calls back no more (its server stopped) and no item has a tag.
class HubWriteThrough final : public app::IHubTags {
public:
    // `tags` (the toolkit's) is borrowed and must outlive the write-through.
    HubWriteThrough(app::IHubTags& tags, WriteThroughServices services);
    ~HubWriteThrough() override;
    HubWriteThrough(const HubWriteThrough&) = delete;
    HubWriteThrough& operator=(const HubWriteThrough&) = delete;

    // --- IHubTags: the toolkit's calls, keeping track of which items have a tag
    app::TagHandle CreateTag(std::string_view name, const com::VARIANT& value, com::WORD quality,
                             bool writable, void* userData) override;
    void UpdateTag(app::TagHandle tag, const com::VARIANT& value, com::WORD quality,
                   com::FILETIME timestamp) override;
    // Waits for the write-through that uses the tag's item, then removes the tag.
    void RemoveTag(app::TagHandle tag) override;

    // The document whose web write mode chooses the kind of write; writes are refused
    // without one.
    void SetDocument(const app::CVDocument* document);
    // Refuses further writes, cuts running pauses short and waits for running writes; the
    // document may go afterwards. Repeating it changes nothing.
    void Drain();

    // One client write of `value` to the item of a tag (`userData`); returns the client's
    // result.
    com::HRESULT Write(void* userData, const com::VARIANT& value);

private:
    struct TaggedItem {
        int writers = 0;     // write-throughs using the item now
        bool going = false;  // its tag is being removed
    };
    class Use;

    void Pause(app::CVItem& item);
    bool Going(const app::CVItem& item) const;
    bool WriteOnce(app::CVItem& item, const com::VARIANT& value);

    app::IHubTags& m_tags;
    WriteThroughServices m_services;
    // Guards everything below. A leaf lock: no server, toolkit or project call is made while
    // it is held. Any thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // a writer left, a tag is going, or draining began
    std::unordered_map<app::TagHandle, const void*> m_itemOfTag;
    std::unordered_map<const void*, TaggedItem> m_items;
    const app::CVDocument* m_document = nullptr;
    int m_writers = 0;  // write-throughs running now, over all items
    bool m_draining = false;
};

// The toolkit's write notification: user data is the item of the tag. Without a
// HubWriteThrough in place the write succeeds without going anywhere.
void HubWriteCallback(void* userData, com::VARIANT* value, com::HRESULT* result);

}  // namespace torvik::hub
