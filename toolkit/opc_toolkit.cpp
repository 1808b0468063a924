/*
 * Puts a set of free functions over one process-wide Toolkit object that registers an OPC server
 * class, makes a server object for a client on demand and holds the tag table these servers share.
 * UpdateRegistry and SetVendorInfo only store settings; InitOPCServer uses the first when it
 * registers the class, and the factory reads the vendor text for each new server. Tag calls go
 * straight to the table, which has its own locks. UninitOPCServer undoes the start in a fixed
 * order and calls the clients last, outside the lock.
 */
#include "toolkit/opc_toolkit.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "opcserver/live_servers.h"
#include "opcserver/opc_server.h"
#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "platform/opc/opc_constants.h"
#include "platform/text/code_page.h"

namespace torvik::toolkit {

using namespace com;

namespace {

constexpr DWORD kSlowestFastRate = 100;  // refresh rates below this are raised to it
constexpr const wchar_t* kShutdownReason = L"The hub's OPC server is stopping.";

// A null text becomes an empty one, so SetVendorInfo(nullptr) clears the vendor text. The other
// callers turn null away before they get here.
std::wstring FromAnsi(const char* text) {
    return text == nullptr ? std::wstring() : text::CodePageToWide(text, text::kCodePageAnsi);
}

struct RegistryEntry {
    CLSID clsid;
    std::wstring progId;
    std::wstring description;
    std::wstring programPath;
};

class Toolkit {
public:
    // Built on the first call, which C++ makes safe when several threads arrive at once.
    static Toolkit& Instance() {
        static Toolkit toolkit;
        return toolkit;
    }

    // Needs no lock: the pointer is const and set in the constructor, and the table guards itself.
    TagTable& Tags() { return *m_tags; }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

    // Replaces the previous entry. Start copies from it, so a change made while the server runs
    // has no effect until the next start.
    void Record(RegistryEntry entry) {
        std::lock_guard lock(m_mutex);
        m_registry = std::move(entry);
    }

    void SetVendor(std::wstring vendor) {
        std::lock_guard lock(m_mutex);
        m_vendor = std::move(vendor);
    }

    // The checks and the registration run under one lock, so two callers cannot both start the
    // server. A failed registration returns before the apartment is joined and the flag is set,
    // which leaves nothing for Stop to undo.
    bool Start(const CLSID& clsid, DWORD rate) {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return false;
        ClassRegistration registration;
        registration.clsid = clsid;
        // An entry recorded for another class is ignored, and the class is then registered without
        // these texts. The version-independent ProgID is cut at the last dot: "Vendor.Server.1"
        // gives "Vendor.Server". Without a dot, rfind returns npos and the whole ProgID is used.
        if (m_registry && m_registry->clsid == clsid) {
            registration.progId = m_registry->progId;
            registration.versionIndependentProgId =
                m_registry->progId.substr(0, m_registry->progId.rfind(L'.'));
            registration.description = m_registry->description;
        }
        registration.implementedCategories = {opc::CATID_OPCDAServer10, opc::CATID_OPCDAServer20};
        registration.progIdSubkeys = {L"OPC"};
        const DWORD refreshRate = std::max(rate, kSlowestFastRate);
        // Runs later, when a client asks for a server, so it captures the class and rate by value.
        // MakeServer locks m_mutex, which is held here: RegisterClass must not call the factory on
        // this thread, and a client on another thread waits until Start is done.
        registration.factory = [this, clsid, refreshRate] {
            return MakeServer(clsid, refreshRate);
        };
        if (FAILED(ClassRegistry::Instance().RegisterClass(std::move(registration), &m_cookie)))
            return false;
        // A failure here does not fail the start. It is remembered so that Stop calls
        // CoUninitialize only to balance a successful call.
        m_joinedApartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_running.store(true, std::memory_order_release);
        return true;
    }

    void Stop() {
        // Declared outside the locked block, so that the references it holds are also released
        // after the lock is gone.
        std::vector<ComPtr<opcserver::OpcServer>> servers;
        {
            std::lock_guard lock(m_mutex);
            if (!m_running)
                return;
            // Cleared before the table is emptied, so that CreateTag turns new tags away from here
            // on.
            m_running.store(false, std::memory_order_release);
            // Withdrawn first, so that a client that reconnects when told to let go is turned
            // away instead of getting a server without tags.
            (void)ClassRegistry::Instance().UnregisterClass(std::exchange(m_cookie, 0));
            if (std::exchange(m_joinedApartment, false))
                CoUninitialize();
            m_tags->Clear();
            // The snapshot holds a reference to each server, which keeps it alive for the shutdown
            // call below even if its client lets go meanwhile.
            servers = m_live->Snapshot();
        }
        // Outside the lock: a client's sink may call back into its server or the toolkit.
        for (const ComPtr<opcserver::OpcServer>& server : servers)
            (void)server->RequestShutdown(kShutdownReason);
    }

private:
    Toolkit() : m_tags(std::make_shared<TagTable>(m_clock)) {}

    // The class factory's work: builds one server over the shared tag table and list of live
    // servers. Running out of memory gives a null pointer, not an exception.
    ComPtr<IUnknown> MakeServer(const CLSID& clsid, DWORD refreshRate) {
        try {
            opcserver::ServerSettings settings;
            {
                // Held just for copying the text; the server is created without the lock. A server
                // keeps the vendor text it was created with.
                std::lock_guard lock(m_mutex);
                settings.vendorInfo = m_vendor;
            }
            settings.clsid = clsid;
            settings.fastestUpdateRate = refreshRate;
            ComPtr<opcserver::OpcServer> server =
                opcserver::OpcServer::Create(std::move(settings), m_tags, m_live);
            return ComPtr<IUnknown>(static_cast<opc::IOPCServer*>(server.Get()));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // Must stay declared before m_tags: members are initialised in the order of declaration, and
    // the table is built with this clock.
    const system::SystemClock m_clock;
    const std::shared_ptr<TagTable> m_tags;
    // The server objects of the clients, told to let go when the server stops.
    const std::shared_ptr<opcserver::LiveServers> m_live =
        std::make_shared<opcserver::LiveServers>();
    // Changed under m_mutex but atomic, because CreateTag reads it without that lock.
    std::atomic<bool> m_running{false};

    // Guards the members below. Taken before the class registry's lock (Start, Stop) and
    // alone by the factory; the tag table's lock is never taken inside it except by Clear,
    // nor the live servers' except by Stop's snapshot.
    // The hub's threads and the server's.
    std::mutex m_mutex;
    std::optional<RegistryEntry> m_registry;
    std::wstring m_vendor;
    ClassCookie m_cookie = 0;
    bool m_joinedApartment = false;
};

}  // namespace

// Call this before InitOPCServer and with the same class id; nothing is registered here.
BOOL UpdateRegistry(const CLSID& clsid, const char* progId, const char* description,
                    const char* programPath) {
    if (progId == nullptr || description == nullptr || programPath == nullptr)
        return FALSE;
    try {
        Toolkit::Instance().Record(
            RegistryEntry{clsid, FromAnsi(progId), FromAnsi(description), FromAnsi(programPath)});
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// Works whether or not the server runs, and the setting outlasts a stop, since clearing the table
// removes tags only.
void EnableWriteNotification(WriteNotification notification, BOOL convertToTagType) {
    Toolkit::Instance().Tags().SetWriteNotification(notification, convertToTagType != FALSE);
}

void SetVendorInfo(const char* vendor) {
    try {
        Toolkit::Instance().SetVendor(FromAnsi(vendor));
    } catch (const std::bad_alloc&) {
        // The vendor text stays as it was.
    }
}

BOOL InitOPCServer(const CLSID& clsid, DWORD rate) {
    try {
        return Toolkit::Instance().Start(clsid, rate) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

void UninitOPCServer() {
    Toolkit::Instance().Stop();
}

// The table handles its own lack of memory; the catch here is for the conversion of the name,
// which happens before the table is called.
TagHandle CreateTag(const char* name, VARIANT value, WORD quality, BOOL writable, void* userData) {
    Toolkit& toolkit = Toolkit::Instance();
    if (!toolkit.IsRunning() || name == nullptr)
        return kInvalidTag;
    try {
        return toolkit.Tags().Create(FromAnsi(name), value, quality, writable != FALSE, userData);
    } catch (const std::bad_alloc&) {
        return kInvalidTag;
    }
}

// Needs no check for a running server: stopping empties the table, so an old handle is unknown and
// gives FALSE. Handles are not given out again after a restart.
BOOL UpdateTagWithTimeStamp(TagHandle tag, VARIANT value, WORD quality, FILETIME timestamp) {
    return Toolkit::Instance().Tags().Update(tag, value, quality, timestamp) ? TRUE : FALSE;
}

BOOL RemoveTag(TagHandle tag) {
    return Toolkit::Instance().Tags().Remove(tag) ? TRUE : FALSE;
}

}  // namespace torvik::toolkit
