// File: app/group.h
//
// CVGroup: a named set of items on one source server, with the update rate, dead band and
// notification mode the hub asks the server to use. The group owns its items, kept newest
// first; linking and unlinking an item keeps the total item count and, while the group
// belongs to a server of the document, the document's item index current under the project
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "app/item.h"
#include "app/project_lock.h"
#include "app/record_identity.h"
#include "app/record_list.h"
#include "app/record_runtime.h"
#include "platform/com/types.h"

namespace torvik::app {

class CVServer;
class ProjectIndex;

// Update methods of a group.
inline constexpr std::int32_t kUpdateOpc10NoTimestamp = 0;
inline constexpr std::int32_t kUpdateOpc10WithTimestamp = 1;
inline constexpr std::int32_t kUpdateOpc20 = 2;

class CVGroup : public ListNode<CVGroup> {
public:
    explicit CVGroup(CVServer* server);
    virtual ~CVGroup();
    CVGroup(const CVGroup&) = delete;
    CVGroup& operator=(const CVGroup&) = delete;

    CVServer* Server() const { return m_server; }
    std::uint32_t Identity() const { return m_identity.Value(); }

    // Settings of a group that belongs to the document are written under the project lock:
    // the worker thread writes what the server reports back (state, revised rate, fallback
    // update method) while the web thread writes the configuration text under that lock.
    // Reads need no lock on the user-interface and worker threads, which never write at once.
    const std::wstring& Name() const { return m_name; }
    void SetName(std::wstring_view name);
    com::DWORD UpdateRate() const { return m_updateRate; }
    void SetUpdateRate(com::DWORD milliseconds);
    com::DWORD LanguageID() const { return m_languageId; }
    void SetLanguageID(com::DWORD languageId);
    com::LONG Bias() const { return m_bias; }
    void SetBias(com::LONG minutes);
    float Deadband() const { return m_deadband; }
    void SetDeadband(float percent);
    std::int32_t Active() const { return m_active; }
    void SetActive(std::int32_t active);
    std::int32_t UpdateMethod() const { return m_updateMethod; }
    void SetUpdateMethod(std::int32_t method);
    // Options for removing the group from its server; not saved in the project file.
    com::DWORD RemovalFlags() const { return m_removalFlags; }
    void SetRemovalFlags(com::DWORD flags) { m_removalFlags = flags; }

    CVItem* FirstItem() const { return m_items.Head(); }
    int ItemCount() const { return m_items.Count(); }

    // Links `item` (created for this group) at the head of the item list and takes ownership.
    void LinkItem(CVItem* item);
    // Unlinks `item` and hands ownership back to the caller.
    void UnlinkItem(CVItem* item);
    // Unlinks and destroys `item`.
    void DestroyItem(CVItem* item);
    // Unlinks and destroys every item, with one item-count adjustment for all of them.
    void DestroyAllItems();

    // The new items of an add: for each in array order, create its hub tag, then link it.
    // Takes ownership of every item.
    void PublishAndLinkItems(std::span<CVItem* const> items);

    // The OPC client layer's connection state of this group; null when none is attached.
    RecordRuntime* Runtime() const { return m_runtime.Get(); }
    void SetRuntime(std::unique_ptr<RecordRuntime> runtime) { m_runtime.Set(std::move(runtime)); }

    // The document's index and project lock while this group belongs to a server of the
    // document; null otherwise.
    ProjectIndex* Project() const;

private:
    // The project lock when the group belongs to the document; an empty lock otherwise.
    std::unique_lock<ProjectMutex> LockSettings() const;
    template <typename T>
    void SetSetting(T& field, T value) {
        const auto lock = LockSettings();
        field = value;
    }

    CVServer* const m_server;
    RecordIdentity m_identity{RecordKind::kGroup, this};
    std::wstring m_name;
    com::DWORD m_updateRate = 1000;
    com::DWORD m_languageId = 1033;
    com::LONG m_bias = 0;
    float m_deadband = 0.0f;
    std::int32_t m_active = 1;
    std::int32_t m_updateMethod = kUpdateOpc20;
    com::DWORD m_removalFlags = 0;

    RecordList<CVItem> m_items;
    RuntimeSlot m_runtime;
};

}  // namespace torvik::app
