// File: tests/servers/opc_test_client.h
//
// A plain OPC DA client for tests of whole servers: it creates the server by ProgID through
// CoCreateInstanceEx, adds groups and items, reads, writes and browses, and records shutdown
// requests. It knows nothing of the server behind the ProgID.
//
//   OpcTestClient client(L"Torvik.Simulation.1");
//   TestGroup group = client.AddGroup(L"G", 100);
//   auto handles = client.AddItems(group, {L"Ramp.Long"});
//   auto values = client.Read(group, {handles[0].handle});
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/shutdown_recorder.h"
#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"

namespace torvik::testing {

using namespace com;
using namespace opc;

// What AddGroup returns. When the server refuses the group, result holds its error and both
// interface pointers stay null, so check result before passing the group to AddItems, Read or
// Write.
struct TestGroup {
    HRESULT result = E_FAIL;
    OPCHANDLE serverHandle = 0;
    DWORD revisedRate = 0;
    ComPtr<IOPCItemMgt> items;
    ComPtr<IOPCSyncIO> io;
};

// The outcome for one item, at the same index as its id. The E_FAIL default remains when the
// AddItems call fails as a whole.
struct AddedItem {
    HRESULT error = E_FAIL;
    OPCHANDLE handle = 0;
    VARTYPE canonicalType = VT_EMPTY;
    DWORD accessRights = 0;
};

// The outcome for one handle, in the order requested. Value, quality and timestamp keep their
// defaults when the whole read fails.
struct ReadValue {
    HRESULT error = E_FAIL;
    Variant value;
    WORD quality = 0;
    FILETIME timestamp{};
};

// Holds one server connection for its lifetime and turns the raw COM calls into vectors of
// results. Memory the server allocates is freed inside these methods, so callers have nothing to
// release. Tests check Created first: the group and interface methods use m_server without testing
// it.
class OpcTestClient {
public:
    // m_created ends up with the result of the step that failed, either the ProgID lookup or the
    // activation, and m_server stays null in both cases.
    explicit OpcTestClient(const wchar_t* progId) {
        CLSID clsid;
        m_created = CLSIDFromProgID(progId, &clsid);
        if (FAILED(m_created))
            return;
        MULTI_QI qi{&IOPCServer::kIid};
        m_created = CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, nullptr, 1, &qi);
        if (SUCCEEDED(m_created))
            m_server = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
    }
    // The body runs before the members are released, so the connection point and the server are
    // still held when the sink is withdrawn.
    ~OpcTestClient() {
        if (m_shutdownPoint)
            (void)m_shutdownPoint->Unadvise(m_shutdownCookie);
    }

    HRESULT Created() const { return m_created; }
    IOPCServer* Server() const { return m_server.Get(); }

    // Returns null when the server lacks the interface; pass result to learn the exact error.
    template <class Interface>
    ComPtr<Interface> As(HRESULT* result = nullptr) const {
        ComPtr<Interface> out;
        const HRESULT hr = m_server.As(&out);
        if (result != nullptr)
            *result = hr;
        return out;
    }

    // Advises a ShutdownRecorder on the server's IOPCShutdown point.
    ComPtr<ShutdownRecorder> AdviseShutdown() {
        auto sink = ComPtr<ShutdownRecorder>::Attach(new ShutdownRecorder);
        auto container = As<IConnectionPointContainer>();
        EXPECT_TRUE(container);
        // EXPECT_TRUE records the failure but carries on, so this return prevents a call through a
        // null pointer. The recorder handed back then receives nothing.
        if (!container)
            return sink;
        EXPECT_EQ(container->FindConnectionPoint(IOPCShutdown::kIid,
                                                 m_shutdownPoint.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(
            m_shutdownPoint->Advise(static_cast<IOPCShutdown*>(sink.Get()), &m_shutdownCookie),
            S_OK);
        return sink;
    }

    TestGroup AddGroup(const wchar_t* name, DWORD rate, BOOL active = TRUE) {
        TestGroup group;
        // The client group handle is fixed at 1, and the null pointers leave time bias and
        // deadband to the server. The server may change the requested rate; revisedRate holds what
        // it granted.
        group.result = m_server->AddGroup(
            name, active, rate, 1, nullptr, nullptr, 1033, &group.serverHandle, &group.revisedRate,
            IOPCItemMgt::kIid, reinterpret_cast<IUnknown**>(group.items.ReleaseAndGetAddressOf()));
        if (group.items) {
            EXPECT_EQ(group.items.As(&group.io), S_OK);
        }
        return group;
    }

    // Adds the items with client handles 1, 2, ... in order.
    std::vector<AddedItem> AddItems(const TestGroup& group, const std::vector<std::wstring>& ids) {
        // The definitions start zeroed, so the requested data type is VT_EMPTY, which asks for the
        // item's own type.
        std::vector<OPCITEMDEF> defs(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // szItemID is not const in the OPC structure. The pointers borrow from ids, which
            // outlives the call.
            defs[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            defs[i].bActive = TRUE;
            defs[i].hClient = static_cast<OPCHANDLE>(i + 1);
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr =
            group.items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors);
        std::vector<AddedItem> added(ids.size());
        // FAILED lets S_FALSE through, the result for a call in which some items were refused. The
        // arrays are then valid, and the error of each item tells which ones failed.
        if (FAILED(hr))
            return added;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            added[i] = {errors[i], results[i].hServer, results[i].vtCanonicalDataType,
                        results[i].dwAccessRights};
            // The blob is a separate allocation for each item, so it must go before the results
            // array that points to it. CoTaskMemFree accepts null.
            CoTaskMemFree(results[i].pBlob);
        }
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return added;
    }

    // Gives one entry per handle whatever happens, so callers can index the result without
    // checking its size. The default source asks for the device value rather than the server's
    // cache.
    std::vector<ReadValue> Read(const TestGroup& group, std::vector<OPCHANDLE> handles,
                                OPCDATASOURCE source = OPC_DS_DEVICE) {
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        std::vector<ReadValue> read(handles.size());
        if (FAILED(group.io->Read(source, static_cast<DWORD>(handles.size()), handles.data(),
                                  &states, &errors)))
            return read;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            read[i].error = errors[i];
            // CoTaskMemFree below releases the states array alone, not a string or array that a
            // value points to, so the Variant has to take charge of that content here.
            read[i].value = Variant::Attach(&states[i].vDataValue);
            read[i].quality = states[i].wQuality;
            read[i].timestamp = states[i].ftTimeStamp;
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return read;
    }

    ReadValue ReadOne(const TestGroup& group, OPCHANDLE handle) {
        // Element 0 exists even after a failed read. The move takes it out before the temporary
        // vector is destroyed.
        return std::move(Read(group, {handle})[0]);
    }

    std::vector<HRESULT> Write(const TestGroup& group, std::vector<OPCHANDLE> handles,
                               std::vector<Variant> values) {
        HRESULT* errors = nullptr;
        // E_FAIL stands for each handle if the call fails outright; otherwise the server's own
        // codes replace it, successes and refusals alike.
        std::vector<HRESULT> result(handles.size(), E_FAIL);
        if (FAILED(group.io->Write(static_cast<DWORD>(handles.size()), handles.data(),
                                   values.data(), &errors)))
            return result;
        result.assign(errors, errors + handles.size());
        CoTaskMemFree(errors);
        return result;
    }

    HRESULT WriteOne(const TestGroup& group, OPCHANDLE handle, Variant value) {
        std::vector<Variant> values;
        // Moved in by push_back, because a braced list would copy the Variant.
        values.push_back(std::move(value));
        return Write(group, {handle}, std::move(values))[0];
    }

    // The names BrowseOPCItemIDs lists at the current position.
    std::vector<std::wstring> Browse(OPCBROWSETYPE type, const wchar_t* filter = L"") {
        auto browse = As<IOPCBrowseServerAddressSpace>();
        std::vector<std::wstring> names;
        ComPtr<IEnumString> list;
        // A server without browsing, or one that refuses the call, gives an empty list, the same
        // as a position with no names.
        if (!browse || FAILED(browse->BrowseOPCItemIDs(type, filter, VT_EMPTY, 0,
                                                       list.ReleaseAndGetAddressOf())))
            return names;
        LPWSTR name = nullptr;
        // Each name is a fresh allocation by the enumerator, copied into the vector and then freed
        // before the next one overwrites the pointer.
        while (list->Next(1, &name, nullptr) == S_OK) {
            names.emplace_back(name);
            CoTaskMemFree(name);
        }
        return names;
    }

private:
    HRESULT m_created = E_FAIL;
    ComPtr<IOPCServer> m_server;
    ComPtr<IConnectionPoint> m_shutdownPoint;
    DWORD m_shutdownCookie = 0;
};

}  // namespace torvik::testing
