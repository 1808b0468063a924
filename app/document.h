// File: app/document.h
//
// CVDocument: the one project document. It owns the servers (each owning its groups and
// items), the two hub-wide switches, the modified flag with its title marker, the project
// lock and item index the web thread searches, and the worker thread on which connection
// requests run. Every change is announced to the attached views with a numbered hint.
//
// The GUI's document class is a thin adapter: it forwards the framework's new, open, save and
// close to NewDocument, OpenDocument, SaveDocument and DeleteContents, and the commands of the
// Edit and Tools menus to the command operations, passing the result of their dialogs.
//
//   CVDocument doc({.connector = &opcConnector, .loop = &uiLoop});
//   doc.OpenDocument("plant.o2w");            // loads, hints 1060, connects every server
//   CVItem* item = doc.FindItem(L"line1.temp");  // web thread, under the project lock
//
// Unless said otherwise, every operation runs on the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/connection_request.h"
#include "app/project_index.h"
#include "app/server.h"
#include "app/server_connector.h"
#include "app/update_hint.h"
#include "platform/system/message_loop.h"

namespace torvik::xml {
class CXmlDocument;
}

namespace torvik::app {

// Web write modes: how a client's write through the hub reaches the source server.
inline constexpr std::int32_t kWebWriteSync = 0;
inline constexpr std::int32_t kWebWriteAsync20 = 1;

// The marker at the end of the title of a modified document.
inline constexpr std::wstring_view kModifiedMarker = L" *";

// Most new items the Add Items dialog hands to the group directly; more go through a worker
// request in batches.
inline constexpr std::size_t kMaxDirectNewItems = 64;

// The seams a document works through; empty slots get defaults (no OPC connection, no message
// loop to pump, a real sleep, a switch of the document's own for "web enabled").
struct DocumentServices {
    IServerConnector* connector = nullptr;
    // The user-interface thread's loop, pumped while a connection request runs.
    system::IMessageLoop* loop = nullptr;
    // Pause between full batches of a kind 4 request.
    std::function<void(std::chrono::milliseconds)> sleep{};
    // The application's "web enabled" switch, which reading a project sets.
    std::atomic<std::int32_t>* webEnabled = nullptr;
};

class CVDocument {
public:
    explicit CVDocument(DocumentServices services = {});
    virtual ~CVDocument();
    CVDocument(const CVDocument&) = delete;
    CVDocument& operator=(const CVDocument&) = delete;

    // --- views and hints
    void AddView(IDocumentView* view);
    void RemoveView(IDocumentView* view);
    void UpdateAllViews(const UpdateHint& hint);

    // --- lists and selection
    CVServer* FirstServer() const { return m_servers.Head(); }
    int ServerCount() const { return m_servers.Count(); }
    CVServer* CurrentServer() const { return m_currentServer; }
    CVGroup* CurrentGroup() const { return m_currentGroup; }
    // Selecting a server clears the current group and the reverse: never both are set.
    void SetCurrentServer(CVServer* server);
    void SetCurrentGroup(CVGroup* group);

    // Links `server` at the head and takes ownership; with `connect`, connects it with its
    // groups and items, hints 1023 and marks the document modified.
    void InsertServer(CVServer* server, bool connect);
    // Unlinks and destroys `server` with its groups and items (hint 1001, modified).
    void RemoveServer(CVServer* server);

    // The first item whose ItemID equals `itemId` without regard to case, searching servers,
    // groups and items in list order; null when none. Any thread: the caller holds the
    // project lock (ProjectLock) for as long as it uses the item.
    CVItem* FindItem(std::wstring_view itemId) const;
    ProjectMutex& ProjectLock() { return m_project.Lock(); }
    // Changes whenever an answer of FindItem may change (ProjectIndex::Generation); the
    // caller holds the project lock.
    std::uint64_t ProjectGeneration() const { return m_project.Generation(); }

    // --- switches, title and modified flag
    std::int32_t WebWriteMode() const { return m_webWriteMode.load(std::memory_order_relaxed); }
    // Sets the web write mode (0 or 1) and marks the document modified.
    void SetWebWriteMode(std::int32_t mode);
    std::int32_t WebEnabled() const { return m_webEnabled->load(std::memory_order_relaxed); }
    void SetWebEnabled(std::int32_t enabled) {
        m_webEnabled->store(enabled, std::memory_order_relaxed);
    }
    const std::wstring& Title() const { return m_title; }
    void SetTitle(std::wstring_view title) { m_title = title; }
    bool IsModified() const { return m_modified; }
    // Sets or clears the modified flag and keeps the title marker " *" in step with it.
    void SetModified(bool modified);

    // --- connection requests
    // Runs `request` on a worker thread and returns when it has finished, pumping messages
    // meanwhile. Busy is set while it runs. A worker that cannot start runs nothing.
    void RunRequest(const ConnectionRequest& request);
    // Whether a connection request runs. Any thread.
    bool IsBusy() const;
    // Kind 0 for `server`, then hint 1062.
    void ConnectServer(CVServer* server);
    // Kind 2 for `server`, then hint 1062.
    void DisconnectServer(CVServer* server);

    // --- command operations (the dialog has run; its result is passed in)
    // New Server Connection sheet accepted: the sheet has connected `server` itself.
    void NewServer(std::unique_ptr<CVServer> server);
    // Server property sheet closed on the current server.
    void EditServer(bool accepted);
    // New Group sheet accepted: `group` is already linked into its server by the sheet.
    void NewGroup(CVGroup* group);
    // Group property sheet closed on `group`.
    void EditGroup(CVGroup* group, bool accepted);
    // A copied group pasted into the current server: name made unique, linked, created on
    // the server, its items added again.
    void PasteGroup(std::unique_ptr<CVGroup> group);
    // Clones the current group on its server.
    void CloneGroup();
    // Removes `group` from its server and destroys it.
    void DeleteGroup(CVGroup* group);
    // Add Items dialog accepted with new items of the current group: up to 64 go to the group
    // at once, more through a kind 4 request.
    void NewItems(std::vector<std::unique_ptr<CVItem>> items);
    // Pasted, imported or duplicated items for the current group, in one call.
    void AddItems(std::vector<std::unique_ptr<CVItem>> items);
    // Removes `items` of the current group from its server and destroys them.
    void RemoveItems(std::span<CVItem* const> items);

    // The new items of an add to `group` (already-listed flag clear): published, linked, then
    // added to the source server. Takes ownership. UI or worker thread.
    void AddNewItemsToGroup(CVGroup& group, std::span<CVItem* const> items);

    // --- project files
    // Writes the whole project into `xml`, which must be empty. Always true.
    bool WriteProject(xml::CXmlDocument& xml) const;
    // Reads the project file at `path` into the (empty) document. True also for a file that
    // is not a project: what could be read is kept.
    bool ReadProject(const std::filesystem::path& path);
    // The project as the text of a project file, built in memory.
    std::wstring GetConfigurationText() const;

    // --- framework overrides
    // File New: empties the project and clears the modified flag.
    bool NewDocument();
    // File Open: empties the project, reads the file, announces it and connects every
    // server. False when the file cannot be opened.
    bool OpenDocument(const std::filesystem::path& path);
    // File Save: clears the modified flag and writes the file; false when it could not be
    // written, in which case an existing file at `path` is left unchanged.
    bool SaveDocument(const std::filesystem::path& path);
    // Removes every server (hint 1061 first) and clears the selection.
    void DeleteContents();

private:
    void RunRequestOnWorker(const ConnectionRequest& request);
    void AddItemsInBatches(std::span<CVItem* const> items);
    void SetBusy(bool busy);
    std::vector<CVItem*> TakeOwnership(std::vector<std::unique_ptr<CVItem>>& items);

    DocumentServices m_services;
    std::atomic<std::int32_t> m_ownWebEnabled{0};
    std::atomic<std::int32_t>* m_webEnabled;
    std::atomic<std::int32_t> m_webWriteMode{kWebWriteAsync20};

    mutable ProjectIndex m_project;  // also locked by const readers (WriteProject)
    RecordList<CVServer> m_servers;  // guarded by the project lock for writes
    CVServer* m_currentServer = nullptr;
    CVGroup* m_currentGroup = nullptr;

    std::vector<IDocumentView*> m_views;
    std::wstring m_title;
    bool m_modified = false;

    // The request lock: guards m_busy. Taken by RunRequest on the user-interface thread and
    // by IsBusy on any thread; a leaf lock, nothing is taken while it is held.
    mutable std::mutex m_requestLock;
    bool m_busy = false;
};

}  // namespace torvik::app
