// File: hub/hub_write_through.h
//
// The hub's write callback: a client of the hub's own OPC server writes a hub tag, the
// toolkit calls HubWriteCallback on its thread with the tag's item as user data, and the
// value goes on to the item's source server, synchronously or as an asynchronous 2.0 write
// as the project's web write mode says, with up to three attempts a second apart. The
// client's write always succeeds; the source server's report of the value follows later.
//
//   HubWriteThrough writeThrough({.document = &document, .writes = &writes});
//   app::CVApp app({.writeCallback = &HubWriteCallback, ...});
//
// Threads: the callback runs on the toolkit's threads, several at once.
#pragma once

#include <chrono>
#include <functional>

#include "app/document.h"
#include "app/item.h"
#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"

namespace torvik::hub {

// Attempts of one client write, and the pause after each failed one but the last.
inline constexpr int kWriteThroughAttempts = 3;
inline constexpr std::chrono::milliseconds kWriteThroughPause{1000};

inline constexpr std::wstring_view kWriteOkText = L"Write OPC OK!";
inline constexpr std::wstring_view kWriteErrorText = L"Write OPC Error!";

// The single-item writes of the OPC client. Any thread; each logs its own failure.
class IItemWrites {
public:
    virtual ~IItemWrites() = default;
    virtual bool WriteItemSync(app::CVItem& item, const com::VARIANT& value) = 0;
    virtual bool WriteItemAsync20(app::CVItem& item, const com::VARIANT& value) = 0;
};

struct WriteThroughServices {
    const app::CVDocument* document = nullptr;               // required: its web write mode
    IItemWrites* writes = nullptr;                           // required
    std::function<void(std::chrono::milliseconds)> sleep{};  // empty: a real sleep
};

// Makes HubWriteCallback pass writes on through `services` while it lives. One at a time;
// destroy it only when the toolkit calls back no more (its server stopped).
class HubWriteThrough {
public:
    explicit HubWriteThrough(WriteThroughServices services);
    ~HubWriteThrough();
    HubWriteThrough(const HubWriteThrough&) = delete;
    HubWriteThrough& operator=(const HubWriteThrough&) = delete;

    // One client write of `value` to `item` (null: no item); returns the client's result.
    com::HRESULT Write(app::CVItem* item, const com::VARIANT& value) const;

private:
    WriteThroughServices m_services;
};

// The toolkit's write notification: user data is the item of the tag. Without a
// HubWriteThrough in place the write succeeds without going anywhere.
void HubWriteCallback(void* userData, com::VARIANT* value, com::HRESULT* result);

}  // namespace torvik::hub
