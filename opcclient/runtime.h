// File: opcclient/runtime.h
//
// The run-time OPC state that the client layer hangs on the project's server and group
// records (app/record_runtime.h): interface pointers of the source server and its groups,
// the connected flags, handles, notification objects and their cookies. Only this layer
// attaches runtimes to records, so ServerRuntimeOf and GroupRuntimeOf may create one on first
// use and cast the slot back.
//
// Threads: the user-interface thread and the document's worker thread, never both at once
// (connection requests); the connected flags are also read from other threads.
#pragma once

#include <atomic>
#include <mutex>

#include "app/group.h"
#include "app/record_runtime.h"
#include "app/server.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/persist.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient {

class CVAdviseSink;
class CVDataCallback;
class CVShutdownSink;

struct ServerRuntime final : app::RecordRuntime {
    ServerRuntime();
    ~ServerRuntime() override;

    // The seven interface slots, in the order they are requested.
    com::ComPtr<opc::IOPCServer> server;
    com::ComPtr<opc::IOPCCommon> common;
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<opc::IOPCItemProperties> itemProperties;
    com::ComPtr<opc::IOPCBrowseServerAddressSpace> browse;
    com::ComPtr<opc::IOPCServerPublicGroups> publicGroups;
    com::ComPtr<com::IPersistFile> persistFile;

    // True exactly while an IOPCServer pointer is held.
    std::atomic<bool> connected{false};
    com::ComPtr<CVShutdownSink> shutdownSink;
    com::DWORD shutdownCookie = 0;  // 0: no shutdown advise in place
};

struct GroupRuntime final : app::RecordRuntime {
    GroupRuntime();
    ~GroupRuntime() override;

    opc::OPCHANDLE serverHandle = 0;  // 0 while the group is not created on the server
    // True once the server accepted the group (or a clone).
    std::atomic<bool> connected{false};

    com::ComPtr<opc::IOPCGroupStateMgt> stateMgt;
    com::ComPtr<opc::IOPCPublicGroupStateMgt> publicStateMgt;
    com::ComPtr<opc::IOPCItemMgt> itemMgt;
    // syncIO, asyncIO and asyncIO2 are set and cleared under ioLock (see Held).
    com::ComPtr<opc::IOPCSyncIO> syncIO;
    com::ComPtr<opc::IOPCAsyncIO> asyncIO;
    com::ComPtr<com::IDataObject> dataObject;
    com::ComPtr<opc::IOPCAsyncIO2> asyncIO2;
    com::ComPtr<com::IConnectionPointContainer> container;

    // Update method 2: the callback and its connection-point cookie.
    com::ComPtr<CVDataCallback> dataCallback;
    com::DWORD callbackCookie = 0;
    // Update methods 0 and 1: one sink for both data advises.
    com::ComPtr<CVAdviseSink> adviseSink;
    com::DWORD dataConnection = 0;   // the data stream's advise; also given to 1.0 reads
    com::DWORD writeConnection = 0;  // the write-complete stream's advise

    // A reference to one of the I/O slots for a call from a thread other than the one that
    // connects and disconnects the group (single-item writes), so that a disconnect meanwhile
    // cannot release the object under the call.
    template <class Interface>
    com::ComPtr<Interface> Held(const com::ComPtr<Interface>& slot) const {
        std::lock_guard lock(ioLock);
        return slot;
    }
    // Guards the I/O slots between the connecting thread, which sets and clears them, and the
    // threads of single-item writes, which copy them (Held). A leaf lock: no server is called
    // and nothing else is taken while it is held.
    mutable std::mutex ioLock;
};

// The record's runtime, created on first use.
ServerRuntime& ServerRuntimeOf(app::CVServer& server);
GroupRuntime& GroupRuntimeOf(app::CVGroup& group);

// Whether the server is connected (false for a server that never had a runtime).
bool IsServerConnected(const app::CVServer& server);

}  // namespace torvik::opcclient
