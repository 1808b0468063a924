// File: opcclient/group_connection.h
//
// GroupConnection: the OPC operations on one CVGroup record (the record's own operations
// CVGroup::AttachInterfaces, CVGroup::AddItems, CVGroup::ReadSync ...): acquiring the server
// group's interfaces and setting up its notifications (the 2.0 callback, falling back to the
// 1.0 data advise), tearing them down, cloning; adding, removing and re-adding items and
// switching them active; and every read, refresh and write. It is a short-lived view on the
// record; the state lives in the record's GroupRuntime.
//
// The project model links, unlinks and destroys records itself, so the item operations here
// do the server's side only: RemoveItems and RemoveAllItems reset the items and leave their
// destruction to the caller, and AddItems takes items already published and linked.
//
//   GroupConnection connection(group, services);
//   connection.ReAddItems();                         // after the server was (re)connected
//   connection.ReadSync(items, /*fromDevice=*/true);
//   connection.WriteAsync20(items, {L"1", L"[ 9 ] [ , 8 ]"});
//
// Threads: the user-interface thread or the document's worker thread, never both at once,
// except the single-item writes, which the hub's write paths call from their own threads.
// Every outcome is logged; nothing throws.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/group.h"
#include "opcclient/client_services.h"
#include "opcclient/runtime.h"

namespace torvik::opcclient {

// Items re-added to a server in one call, and the pause after each such call.
inline constexpr std::size_t kReAddBatchSize = 64;
inline constexpr std::chrono::milliseconds kReAddPause{20};
// After a removal call the server may still deliver for the removed items: wait one
// millisecond per item, at most this long, before the records are touched.
inline constexpr std::chrono::milliseconds kMaxRemovalWait{100};

using ItemSpan = std::span<app::CVItem* const>;

// A removal of items that the server has been asked for: the records are reset only after
// `wait`, as the server may still deliver for them until then, so that several groups can
// share one wait.
struct ItemRemoval {
    std::vector<app::CVItem*> items;
    std::vector<bool> failed;  // per item: the server did not remove it
    std::chrono::milliseconds wait{0};
};

// The messages of one transaction kind: the one logged when items succeeded, and the one
// logged for each item that failed.
struct SourceMessages {
    unsigned succeeded;
    unsigned itemFailed;
};

class GroupConnection {
public:
    // `services` (filled, see WithDefaults) must outlive the connection object.
    GroupConnection(app::CVGroup& group, const ClientServices& services);

    // --- the group on its server
    // Takes the group's interfaces from the server's group object and advises its
    // notifications; an unnamed group first takes its name and state from the server. A
    // failed 2.0 callback logs 16013 and switches the group to update method 1 for good.
    void AttachInterfaces(com::IUnknown& object);
    // Unadvises the notifications, removes the added items from the server (resetting them)
    // and releases the group's interfaces.
    void DetachInterfaces();
    // DetachInterfaces in two halves around the removal wait, for callers that detach many
    // groups with one wait.
    ItemRemoval StartDetaching();
    void FinishDetaching(const ItemRemoval& removal);
    // A clone of the group made by the server, with its items, linked at the head of the
    // same server's group list (15025); null when the server refused (16026, 16027).
    app::CVGroup* Clone();

    // --- items
    // Adds `items` (already linked into the group) to the server: accepted items take their
    // server handle, canonical type and rights; refused ones are reset (16006). 15006,
    // 16007 (no connection) or 16010 (no IOPCItemMgt).
    void AddItems(ItemSpan items);
    // Removes `items` from the server and resets them (15005 or 16005) after the removal
    // wait; nothing without a connection.
    void RemoveItems(ItemSpan items);
    // RemoveItems for every item the server knows.
    void RemoveAllItems();
    // RemoveItems in two halves, for callers that share the wait: the server's call...
    ItemRemoval StartRemovingItems(ItemSpan items);
    ItemRemoval StartRemovingAllItems();
    // ... and, once the wait has passed, the records' reset and the message.
    void FinishRemovingItems(const ItemRemoval& removal);
    // The whole item list again, in batches of 64 each followed by a pause and an
    // asynchronous 2.0 read of the batch; for a group that does not exist on its server, one
    // attempt that says why (16007 or 16010) and nothing more. Stops between batches once
    // the user-interface thread's loop is quitting.
    void ReAddItems();
    // Switches `items` active or inactive; true when at least one changed (15013, 16016).
    bool SetActiveState(ItemSpan items, bool active);

    // --- reads and refreshes (nothing without a connection and the interface)
    void ReadSync(ItemSpan items, bool fromDevice);
    void ReadAsync10(ItemSpan items, bool fromDevice);
    void ReadAsync20(ItemSpan items);
    void RefreshAsync10(bool fromDevice);
    void RefreshAsync20(bool fromDevice);

    // --- writes of operator texts, one per item in item order (16028 for a text that
    // cannot be mapped to the item's type; the item is left out)
    void WriteSync(ItemSpan items, std::span<const std::wstring> texts);
    void WriteAsync10(ItemSpan items, std::span<const std::wstring> texts);
    void WriteAsync20(ItemSpan items, std::span<const std::wstring> texts);

    // --- single-item writes of a ready value (the hub's write-through and web writes). Any
    // thread. The synchronous write answers the server's result for the item, or
    // RPC_E_DISCONNECTED without a connection (nothing logged) and E_NOINTERFACE for a group
    // without synchronous I/O; the asynchronous 2.0 write answers whether it started.
    com::HRESULT WriteItemSync(app::CVItem& item, const com::VARIANT& value);
    bool WriteItemAsync20(app::CVItem* item, const com::VARIANT& value);

    GroupRuntime& Runtime() { return m_runtime; }

private:
    bool ServerConnected() const;
    void ReadStateFromServer();
    [[nodiscard]] com::HRESULT AdviseDataCallback();
    void AdviseStreams();
    void UnadviseNotifications();
    void ReleaseInterfaces();
    void WaitForRemoval(const ItemRemoval& removal) const;
    void CloneItemsInto(app::CVGroup& clone);
    [[nodiscard]] com::DWORD TransactionId() const;
    // One write call on the mapped items: count, server handles, values, out transaction id,
    // out error array.
    using WriteCall = std::function<com::HRESULT(com::DWORD, opc::OPCHANDLE*, com::VARIANT*,
                                                 com::DWORD*, com::HRESULT**)>;
    void RunOperatorWrite(ItemSpan items, std::span<const std::wstring> texts,
                          const SourceMessages& messages, bool withTransaction,
                          const WriteCall& call);

    app::CVGroup& m_group;
    const ClientServices& m_services;
    GroupRuntime& m_runtime;
};

}  // namespace torvik::opcclient
