/*
 * Connects new server records and describes existing ones for the property pages. Status text and
 * the alive check share StatusOf, which needs a connected server with an IOPCServer pointer and a
 * GetStatus answer through RunBounded; otherwise there is no status. ReadStatus turns the
 * COM-allocated answer into plain values, so nothing has to be freed later. Connecting a new
 * server works on a record held by the connecting call, and a fresh record replaces it if the
 * time-out passes first. The interface rows only look at pointers already held in the runtime
 * records and call no server.
 */
#include "opcclient/dialogs/server_properties.h"

#include "opcclient/runtime.h"
#include "opcclient/server_connection.h"
#include "platform/com/task_memory.h"
#include "platform/system/file_time.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;

namespace {

constexpr unsigned kServerNameTooLongText = 10405;
constexpr unsigned kServerNodeTooLongText = 10406;
// Longest vendor text shown.
constexpr std::size_t kMaxVendorLength = 259;

// The status with its vendor text moved into a string of its own; status.szVendorInfo is null once
// ReadStatus has filled it.
struct Status {
    opc::OPCSERVERSTATUS status;
    std::wstring vendor;
};

[[nodiscard]] HRESULT ReadStatus(opc::IOPCServer& server, Status& out) {
    opc::OPCSERVERSTATUS* status = nullptr;
    const HRESULT hr = server.GetStatus(&status);
    // Whatever structure came back is copied and freed, even when the call reports a failure. The
    // vendor string must be copied before it is freed, and freed before the structure that points
    // to it.
    if (status != nullptr) {
        out.status = *status;
        out.vendor = status->szVendorInfo != nullptr ? status->szVendorInfo : L"";
        out.status.szVendorInfo = nullptr;
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    // A success without a structure becomes a failure, so that StatusOf does not hand out an
    // unfilled status.
    if (SUCCEEDED(hr) && status == nullptr)
        return E_POINTER;
    return hr;
}

std::wstring Line(unsigned id, std::wstring_view value) {
    return text::Format(system::LoadString(id), value);
}

// Shows the local time of day without a date: five past nine, 3 seconds and 7 milliseconds gives
// "09:05:03:007". A time that cannot be converted gives no line at all.
std::wstring TimeLine(unsigned id, const FILETIME& time) {
    SYSTEMTIME local{};
    if (!system::FileTimeToLocalSystemTime(time, local))
        return L"";
    return Line(id, text::Format(L"%02d:%02d:%02d:%03d", local.wHour, local.wMinute, local.wSecond,
                                 local.wMilliseconds));
}

unsigned StateText(opc::OPCSERVERSTATE state) {
    switch (state) {
        case opc::OPC_STATUS_RUNNING:
            return 10053;
        case opc::OPC_STATUS_FAILED:
            return 10054;
        case opc::OPC_STATUS_NOCONFIG:
            return 10055;
        case opc::OPC_STATUS_SUSPENDED:
            return 10056;
        case opc::OPC_STATUS_TEST:
            return 10057;
        default:
            return 0;
    }
}

// The server's status within the time-out, when it is connected and answers.
std::optional<Status> StatusOf(app::CVServer& server, const DialogCallServices& services) {
    if (!IsServerConnected(server))
        return std::nullopt;
    // The lambda captures its own copy of this pointer, so the server object stays referenced for
    // as long as the call runs, even past the time-out.
    ComPtr<opc::IOPCServer> opcServer = ServerRuntimeOf(server).server;
    if (!opcServer)
        return std::nullopt;
    Status status;
    if (FAILED(RunBounded<Status>(
            services, [opcServer](Status& out) { return ReadStatus(*opcServer, out); }, &status)))
        return std::nullopt;
    return status;
}

}  // namespace

std::wstring NewServerFieldsError(const NewServerFields& fields) {
    // The limits are inclusive: 256 characters pass, 257 do not. When both fields are too long,
    // only the name is reported. An empty name passes here and is turned away in ConnectNewServer.
    if (fields.serverName.size() > kMaxServerNameLength)
        return system::LoadString(kServerNameTooLongText);
    if (fields.serverNode.size() > kMaxServerNodeLength)
        return system::LoadString(kServerNodeTooLongText);
    return L"";
}

std::unique_ptr<app::CVServer> ConnectNewServer(const NewServerFields& fields,
                                                const ClientServices& clientServices,
                                                const DialogCallServices& callServices) {
    if (fields.serverName.empty() || !NewServerFieldsError(fields).empty())
        return nullptr;
    // The connecting thread owns the record until it is done, so that a connection which
    // outlasts the time-out cannot touch a record the project holds.
    auto server =
        std::make_shared<std::unique_ptr<app::CVServer>>(std::make_unique<app::CVServer>());
    // Everything is captured by value, because the caller's fields and services may be gone by the
    // time a late connection ends.
    const HRESULT hr = RunBoundedCall(callServices, [server, fields, clientServices] {
        ServerConnection connection(**server, clientServices);
        const bool connected = connection.Connect(fields.serverName, fields.serverNode);
        // A refused connection is still a finished attempt, so it is reported as S_FALSE and the
        // record is returned like a connected one.
        return connected ? S_OK : S_FALSE;
    });
    // Only after the call has ended may the record be taken out of the shared holder. After a
    // time-out the connecting thread may still be writing to it, so a new record gets the name and
    // node instead.
    if (hr != kCallTimedOut)
        return std::move(*server);
    auto unconnected = std::make_unique<app::CVServer>();
    unconnected->SetProgID(fields.serverName);
    unconnected->SetRemoteMachine(fields.serverNode);
    return unconnected;
}

std::wstring ServerStatusText(app::CVServer& server, const DialogCallServices& services) {
    std::wstring text = Line(10040, server.ProgID());
    if (!server.RemoteMachine().empty())
        text += Line(10041, server.RemoteMachine());
    const std::optional<Status> status = StatusOf(server, services);
    // Without a status the text ends here, after the name and machine lines and the notice that
    // the status is unknown.
    if (!status)
        return text + system::LoadString(10052);
    // A server without vendor text gets no vendor line; a text of 300 characters is cut to its
    // first 259.
    if (!status->vendor.empty())
        text += Line(10051, std::wstring_view(status->vendor).substr(0, kMaxVendorLength));
    text += TimeLine(10042, status->status.ftStartTime);
    text += TimeLine(10043, status->status.ftCurrentTime);
    text += TimeLine(10044, status->status.ftLastUpdateTime);
    const unsigned state = StateText(status->status.dwServerState);
    text += Line(10045, state != 0 ? system::LoadString(state) : L"???");
    text += Line(10046, std::to_wstring(status->status.dwGroupCount));
    text += Line(10048, std::to_wstring(status->status.wMajorVersion));
    text += Line(10049, std::to_wstring(status->status.wMinorVersion));
    text += Line(10050, std::to_wstring(status->status.wBuildNumber));
    return text;
}

// Each call makes a GetStatus request of its own and may wait up to the time-out.
bool IsServerAlive(app::CVServer& server, const DialogCallServices& services) {
    return StatusOf(server, services).has_value();
}

std::vector<InterfaceRow> ServerInterfaceRows(app::CVServer& server) {
    const ServerRuntime& runtime = ServerRuntimeOf(server);
    // Each row holds the name, whether the interface is required, and whether the runtime record
    // has a pointer for it.
    return {
        {L"IOPCServer", true, static_cast<bool>(runtime.server)},
        {L"IOPCBrowseServerAddressSpace", false, static_cast<bool>(runtime.browse)},
        {L"IOPCServerPublicGroups", false, static_cast<bool>(runtime.publicGroups)},
        {L"IPersistFile", false, static_cast<bool>(runtime.persistFile)},
        {L"IOPCCommon (2.0 only)", true, static_cast<bool>(runtime.common)},
        {L"IOPCItemProperties (2.0 only)", true, static_cast<bool>(runtime.itemProperties)},
        {L"IConnectionPointContainer (2.0 only)", true, static_cast<bool>(runtime.container)},
    };
}

std::vector<InterfaceRow> GroupInterfaceRows(app::CVGroup& group) {
    const GroupRuntime& runtime = GroupRuntimeOf(group);
    return {
        {L"IOPCGroupStateMgt", true, static_cast<bool>(runtime.stateMgt)},
        {L"IOPCPublicGroupStateMgt", false, static_cast<bool>(runtime.publicStateMgt)},
        {L"IOPCItemMgt", true, static_cast<bool>(runtime.itemMgt)},
        {L"IOPCSyncIO", true, static_cast<bool>(runtime.syncIO)},
        {L"IOPCAsyncIO", true, static_cast<bool>(runtime.asyncIO)},
        {L"IDataObject", true, static_cast<bool>(runtime.dataObject)},
        {L"IOPCAsyncIO2 (2.0 only)", true, static_cast<bool>(runtime.asyncIO2)},
        {L"IConnectionPointContainer (2.0 only)", true, static_cast<bool>(runtime.container)},
    };
}

}  // namespace torvik::opcclient::dialogs
