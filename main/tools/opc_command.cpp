/*
 * Runs one OPC DA command against a server reached through COM. RunOpcCommand takes off the
 * machine name, checks the argument count, connects and hands the server to the function of the
 * command; listing needs only the server list. Read, write and subscribe first build a group with
 * AddGroup, and from then on position i means the same item in the ids, the handles and the
 * results. A failure that ends a command travels as an exception to the one catch in
 * RunOpcCommand, which prints a line on errors and returns exit code 1.
 */
#include "main/tools/opc_command.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/com/safearray.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "platform/text/utf.h"

namespace torvik::tools {

const char* const kOpcUsage =
    "Usage: torvik-opc [--machine NAME] COMMAND ...\n"
    "An OPC DA client. NAME is \\\\name, a host name or an IP address, with an optional\n"
    ":port of its activation endpoint (default: this machine).\n"
    "Commands:\n"
    "  list [1.0|2.0]                    the servers of the machine (default 2.0)\n"
    "  browse PROGID                     every item id of the server\n"
    "  read PROGID ITEM...               value, quality and time of each item\n"
    "  write PROGID ITEM VALUE           writes VALUE in the item's own type\n"
    "  subscribe PROGID [--rate MS] [--count N] ITEM...\n"
    "                                    prints each change until N were printed or SIGINT\n"
    "  --help                            this text\n"
    "Options before the command: --tls FOLDER (mutual TLS beyond loopback: ca.pem, cert.pem,\n"
    "key.pem) and --allow NAME (a server certificate name to accept; repeatable).\n"
    "Output lines: ITEM<TAB>VALUE<TAB>QUALITY (hex); errors name the HRESULT.\n";

namespace {

using namespace com;
using namespace opc;

class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& what, HRESULT hr)
        : std::runtime_error(what + " (" + HresultName(hr) + ")") {}
};

// S_FALSE counts as success here, and COM calls on several items use it for partial failure, so
// callers still look at each item's own error code.
void Check(HRESULT hr, const std::string& what) {
    if (FAILED(hr))
        throw CommandError(what, hr);
}

std::wstring Wide(const std::string& text) {
    return text::Utf8ToWide(text);
}

// An array is formatted by calling this again for each element, so four-byte integers 1, 2 and 3
// give [1,2,3]. A value that cannot be converted to a string gives its type number, such as
// <8195>.
std::string Text(const VARIANT& value) {
    if ((value.vt & VT_ARRAY) != 0 && value.parray != nullptr) {
        std::string joined;
        const std::size_t count = SafeArrayElementCount(value.parray);
        for (std::size_t i = 0; i < count; ++i) {
            const auto* data =
                static_cast<const BYTE*>(value.parray->pvData) + i * value.parray->cbElements;
            // A VARIANT element carries its own type, so it is formatted in place; the wrapping
            // below would give it the array's element type instead.
            if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
                joined += (i == 0 ? "" : ",") + Text(*reinterpret_cast<const VARIANT*>(data));
                continue;
            }
            // The wrapper borrows the element: for a string it holds the array's own pointer, so
            // it must not be cleared.
            VARIANT element{};
            element.vt = value.vt & VT_TYPEMASK;
            std::memcpy(&element.llVal, data, std::min<std::size_t>(value.parray->cbElements, 8));
            joined += (i == 0 ? "" : ",") + Text(element);
        }
        return "[" + joined + "]";
    }
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR)))
        return "<" + std::to_string(value.vt) + ">";
    return text::WideToUtf8(text.Text());
}

template <class I>
ComPtr<I> Create(const std::wstring& machine, const CLSID& clsid) {
    std::wstring name = machine;
    COSERVERINFO info{0, name.data(), nullptr, 0};
    MULTI_QI request{&I::kIid, nullptr, S_OK};
    Check(CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, machine.empty() ? nullptr : &info, 1,
                             &request),
          "cannot reach the machine's server list or server");
    // Each requested interface has its own result, to be checked before pItf is used; Attach then
    // takes over the reference the call returned.
    Check(request.hr, "the object lacks an interface");
    return ComPtr<I>::Attach(static_cast<I*>(request.pItf));
}

ComPtr<IOPCServer> Connect(const std::wstring& machine, const std::string& progId) {
    CLSID clsid{};
    Check(Create<IOPCServerList>(machine, CLSID_OpcServerList)
              ->CLSIDFromProgID(Wide(progId).c_str(), &clsid),
          "unknown server '" + progId + "'");
    return Create<IOPCServer>(machine, clsid);
}

int List(const std::wstring& machine, const std::vector<std::string>& args, std::ostream& out) {
    const CATID category =
        !args.empty() && args[0] == "1.0" ? CATID_OPCDAServer10 : CATID_OPCDAServer20;
    auto list = Create<IOPCServerList>(machine, CLSID_OpcServerList);
    ComPtr<IEnumGUID> classes;
    Check(
        list->EnumClassesOfCategories(1, &category, 1, &category, classes.ReleaseAndGetAddressOf()),
        "cannot list the servers");
    GUID clsid{};
    // Next reports the end with S_FALSE, a success code, so the loop must compare with S_OK.
    while (classes->Next(1, &clsid, nullptr) == S_OK) {
        LPWSTR progId = nullptr;
        LPWSTR userType = nullptr;
        if (SUCCEEDED(list->GetClassDetails(clsid, &progId, &userType))) {
            out << text::WideToUtf8(progId != nullptr ? progId : L"") << '\t'
                << text::WideToUtf8(userType != nullptr ? userType : L"") << '\n';
        }
        // Freed on failure too: both pointers start as null in each round, and CoTaskMemFree
        // accepts null.
        CoTaskMemFree(progId);
        CoTaskMemFree(userType);
    }
    return kOpcExitOk;
}

int Browse(IOPCServer& server, std::ostream& out) {
    ComPtr<IOPCBrowseServerAddressSpace> browse;
    Check(ComPtr<IOPCServer>(&server).As(&browse), "the server cannot be browsed");
    static_cast<void>(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
    ComPtr<IEnumString> names;
    Check(browse->BrowseOPCItemIDs(OPC_FLAT, L"*", VT_EMPTY, 0, names.ReleaseAndGetAddressOf()),
          "cannot browse");
    LPWSTR name = nullptr;
    while (names && names->Next(1, &name, nullptr) == S_OK) {
        out << text::WideToUtf8(name) << '\n';
        CoTaskMemFree(name);
    }
    return kOpcExitOk;
}

// One group with the items given; the server handles of the items, in order.
struct Group {
    ComPtr<IOPCItemMgt> items;
    std::vector<OPCHANDLE> handles;
};

// All or nothing: the first item the server refuses ends the command with that item's name, even
// if others were accepted.
Group AddGroup(IOPCServer& server, const std::vector<std::string>& ids, DWORD rate, bool active) {
    Group group;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ComPtr<IUnknown> unknown;
    Check(server.AddGroup(L"torvik-opc", active ? TRUE : FALSE, rate, 0, nullptr, nullptr, 1033,
                          &handle, &revised, IID_IOPCItemMgt, unknown.ReleaseAndGetAddressOf()),
          "cannot add a group");
    // The cast is valid because the call asked for IID_IOPCItemMgt, so the pointer returned as
    // IUnknown is that interface.
    group.items = ComPtr<IOPCItemMgt>(static_cast<IOPCItemMgt*>(unknown.Get()));
    // All strings are converted before defs takes pointers into them; a vector that grew later
    // would move short strings and leave those pointers dangling.
    std::vector<std::wstring> wide;
    for (const std::string& id : ids)
        wide.push_back(Wide(id));
    std::vector<OPCITEMDEF> defs(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        defs[i].szItemID = wide[i].data();
        defs[i].bActive = TRUE;
        // The server sends this index back with each change, and PrintingSink uses it to find the
        // item id.
        defs[i].hClient = static_cast<OPCHANDLE>(i);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    Check(group.items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors),
          "cannot add the items");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Copied out because the array is freed before the exception is built from it.
        const HRESULT error = errors[i];
        const OPCHANDLE server = results[i].hServer;
        CoTaskMemFree(results[i].pBlob);
        if (FAILED(error)) {
            CoTaskMemFree(results);
            CoTaskMemFree(errors);
            throw CommandError("unknown item '" + ids[i] + "'", error);
        }
        group.handles.push_back(server);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return group;
}

// A refused item prints an error in its place and turns the exit code into 1, while the others are
// still printed. The group stays inactive, as a device read does not depend on the group's update
// cycle.
int Read(IOPCServer& server, const std::vector<std::string>& ids, std::ostream& out) {
    Group group = AddGroup(server, ids, 1000, false);
    ComPtr<IOPCSyncIO> io;
    Check(group.items.As(&io), "the group cannot be read");
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    Check(io->Read(OPC_DS_DEVICE, static_cast<DWORD>(ids.size()), group.handles.data(), &states,
                   &errors),
          "cannot read");
    int exit = kOpcExitOk;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (FAILED(errors[i])) {
            out << ids[i] << "\t<error " << HresultName(errors[i]) << ">\n";
            exit = kOpcExitFailed;
        } else {
            char quality[8];
            // A quality of 192 prints as C0; a 16-bit word needs at most four digits, so the
            // buffer holds it with its terminator.
            std::snprintf(quality, sizeof quality, "%02X", states[i].wQuality);
            out << ids[i] << '\t' << Text(states[i].vDataValue) << '\t' << quality << '\n';
        }
        // A string or array inside the value is a separate allocation, so it is cleared before the
        // states array goes.
        static_cast<void>(VariantClear(&states[i].vDataValue));
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return exit;
}

// Learns the item's type from a cached read, then converts the text to it: for VT_R8, 1.5 goes out
// as a double, while abc fails before anything is written.
int Write(IOPCServer& server, const std::string& id, const std::string& text, std::ostream& out) {
    Group group = AddGroup(server, {id}, 1000, false);
    ComPtr<IOPCSyncIO> io;
    Check(group.items.As(&io), "the group cannot be written");
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    Check(io->Read(OPC_DS_CACHE, 1, group.handles.data(), &states, &errors),
          "cannot read the type");
    // If the item cannot be read, the type becomes VT_EMPTY and the text is sent as a string.
    const VARTYPE type = SUCCEEDED(errors[0]) ? states[0].vDataValue.vt : VARTYPE{VT_EMPTY};
    static_cast<void>(VariantClear(&states[0].vDataValue));
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    Variant value(Wide(text));
    if (type != VT_EMPTY && type != VT_NULL)
        Check(value.ChangeType(type), "'" + text + "' does not fit the item's type");
    Check(io->Write(1, group.handles.data(), &value, &errors), "cannot write");
    const HRESULT error = errors[0];
    CoTaskMemFree(errors);
    Check(error, "the server refused the value");
    out << id << "\twritten\n";
    return kOpcExitOk;
}

// Prints the changes of a subscription, until the count is reached.
class PrintingSink final : public IOPCDataCallback, public RefCount {
public:
    // A limit of 0 means no limit. The position in ids must equal the client handle AddGroup gave
    // the item.
    PrintingSink(std::ostream& out, std::vector<std::string> ids, std::size_t limit)
        : m_out(out), m_ids(std::move(ids)), m_limit(limit) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCDataCallback>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // Runs on whatever thread delivers the callback while Subscribe waits, so the mutex guards the
    // output and the count.
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                         VARIANT* values, WORD* qualities, FILETIME*, HRESULT*) override {
        std::lock_guard lock(m_mutex);
        // The limit can fall inside a batch: with a limit of 3 and 2 already printed, a batch of
        // five adds one line.
        for (DWORD i = 0; i < count && !Done(); ++i) {
            if (handles[i] >= m_ids.size())
                continue;
            char quality[8];
            std::snprintf(quality, sizeof quality, "%02X", qualities[i]);
            m_out << m_ids[handles[i]] << '\t' << Text(values[i]) << '\t' << quality << std::endl;
            ++m_printed;
        }
        m_changed.notify_all();
        return S_OK;
    }
    // Subscribe starts no asynchronous read, write or cancel, so this callback and the two after
    // it only acknowledge the call.
    HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                           FILETIME*, HRESULT*) override {
        return S_OK;
    }
    HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
        return S_OK;
    }
    HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

    // Done is tested before the first sleep, so changes that arrived before this call count. With
    // a limit of 0 it does not return.
    void WaitUntilDone() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return Done(); });
    }

private:
    bool Done() const { return m_limit != 0 && m_printed >= m_limit; }

    std::ostream& m_out;
    const std::vector<std::string> m_ids;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_printed = 0;
};

// Options and items may mix: --rate 250 A --count 2 B subscribes to A and B at 250 ms and stops
// after two lines in total, not two per item. A number that stoul cannot read throws and ends the
// command.
int Subscribe(IOPCServer& server, std::vector<std::string> args, std::ostream& out) {
    DWORD rate = 1000;
    std::size_t count = 0;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--rate" && i + 1 < args.size())
            rate = static_cast<DWORD>(std::stoul(args[++i]));
        else if (args[i] == "--count" && i + 1 < args.size())
            count = std::stoul(args[++i]);
        else
            ids.push_back(args[i]);
    }
    if (ids.empty())
        throw CommandError("no items to subscribe to", E_INVALIDARG);
    // The group must be active, since an inactive one sends no changes.
    Group group = AddGroup(server, ids, rate, true);
    ComPtr<IConnectionPointContainer> container;
    Check(group.items.As(&container), "the group has no callbacks");
    ComPtr<IConnectionPoint> point;
    Check(container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()),
          "the group has no data callback");
    auto sink = ComPtr<PrintingSink>::Attach(new PrintingSink(out, ids, count));
    DWORD cookie = 0;
    Check(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie), "cannot subscribe");
    sink->WaitUntilDone();
    static_cast<void>(point->Unadvise(cookie));
    return kOpcExitOk;
}

}  // namespace

int RunOpcCommand(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& errors) {
    std::vector<std::string> args = argsIn;
    std::wstring machine;
    if (args.size() >= 2 && args[0] == "--machine") {
        machine = Wide(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    // Requested help goes to out with exit code 0; an empty command line gets the same text on
    // errors with code 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? errors : out) << kOpcUsage;
        return args.empty() ? kOpcExitUsage : kOpcExitOk;
    }
    const std::string command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "list")
            return List(machine, rest, out);
        const bool known = command == "browse" || command == "read" || command == "write" ||
                           command == "subscribe";
        // The counts include the ProgID and are checked before connecting, so a malformed line
        // costs no remote call.
        if (!known || rest.empty() || (command == "read" && rest.size() < 2) ||
            (command == "write" && rest.size() != 3)) {
            errors << "torvik-opc: bad command line (see --help)\n";
            return kOpcExitUsage;
        }
        ComPtr<IOPCServer> server = Connect(machine, rest[0]);
        const std::vector<std::string> items(rest.begin() + 1, rest.end());
        if (command == "browse")
            return Browse(*server, out);
        if (command == "read")
            return Read(*server, items, out);
        if (command == "write")
            return Write(*server, rest[1], rest[2], out);
        return Subscribe(*server, items, out);
    } catch (const std::exception& error) {
        errors << "torvik-opc: " << error.what() << '\n';
        return kOpcExitFailed;
    }
}

}  // namespace torvik::tools
