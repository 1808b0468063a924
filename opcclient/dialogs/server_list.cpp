/*
 * Builds a list of server ProgIDs from one of three sources and keeps an optional selection into
 * it. Refresh drives everything: it clears the old state, fills the entries from the local
 * category manager or the remote list object, falls back to the local registry when the remote
 * object cannot be created, and finally selects by name. The selection is an index into the
 * entries, so the two must change together. Remote work fills a separate answer, which replaces
 * the entries only after the bounded call returns.
 */
#include "opcclient/dialogs/server_list.h"

#include "app/event_log.h"
#include "platform/com/activation.h"
#include "platform/com/categories.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc_constants.h"
#include "platform/opc/opc_server_list.h"

namespace torvik::opcclient::dialogs {

using namespace com;

namespace {

// Every CLSID an enumerator gives, one at a time, until it stops or gives the null CLSID.
std::vector<CLSID> Drain(IEnumGUID& classes) {
    std::vector<CLSID> clsids;
    CLSID clsid{};
    // One CLSID is asked for at a time, which is why COM allows the fetched count to be null.
    while (classes.Next(1, &clsid, nullptr) == S_OK && clsid != CLSID{})
        clsids.push_back(clsid);
    return clsids;
}

// Takes ownership of a COM-allocated string: copies it, frees it, and gives an empty string for
// null.
std::wstring TakeTaskString(LPWSTR text) {
    std::wstring copy = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

}  // namespace

const CATID& CategoryOf(ServerType type) {
    return type == ServerType::kDa10 ? opc::CATID_OPCDAServer10 : opc::CATID_OPCDAServer20;
}

void ServerList::Refresh(ServerType type, std::wstring_view node, std::wstring_view serverName) {
    m_entries.clear();
    // The old index would point into a list that no longer exists. SelectName sets a new one only
    // on a match.
    m_selected.reset();
    if (node.empty()) {
        ListLocal(CategoryOf(type));
    } else if (!ListRemote(CategoryOf(type), node)) {
        app::AddEvent(app::kEventError, kServerListFailedText);
        ListRegistry();
    }
    SelectName(serverName);
}

void ServerList::ListLocal(const CATID& category) {
    ComPtr<ICatInformation> categories;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER,
                                ICatInformation::kIid, categories.ReleaseAndGetVoidAddress())))
        return;
    ComPtr<IEnumGUID> classes;
    if (FAILED(categories->EnumClassesOfCategories(1, &category, 0, nullptr,
                                                   classes.ReleaseAndGetAddressOf())) ||
        !classes)
        return;
    for (const CLSID& clsid : Drain(*classes)) {
        LPWSTR progId = nullptr;
        // A class without a registered ProgID is left out, since the ProgID is what an entry
        // offers for selection.
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)))
            m_entries.push_back({TakeTaskString(progId), L""});
    }
}

bool ServerList::ListRemote(const CATID& category, std::wstring_view node) {
    // The machine may be slow or silent: the whole exchange runs bounded, on copies.
    const std::wstring machine(node);
    // `created` separates a machine whose list object is unavailable from one that simply lists no
    // servers; only the former leads to the registry fallback.
    struct Answer {
        bool created = false;
        std::vector<ServerListEntry> entries;
    };
    Answer answer;
    const HRESULT hr = RunBounded<Answer>(
        m_services,
        [machine, category](Answer& out) {
            COSERVERINFO info;
            info.pwszName = const_cast<LPWSTR>(machine.c_str());
            MULTI_QI request{&opc::IOPCServerList::kIid};
            const HRESULT created = CoCreateInstanceEx(opc::CLSID_OpcServerList, nullptr,
                                                       CLSCTX_REMOTE_SERVER, &info, 1, &request);
            // The activation and the one requested interface report separately, and both must
            // succeed before pItf is used.
            if (FAILED(created) || FAILED(request.hr))
                return FAILED(created) ? created : request.hr;
            // Attach takes over the reference the activation already counted, so none is added
            // here.
            auto list = ComPtr<opc::IOPCServerList>::Attach(
                static_cast<opc::IOPCServerList*>(request.pItf));
            out.created = true;
            ComPtr<IEnumGUID> classes;
            if (FAILED(list->EnumClassesOfCategories(1, &category, 1, &category,
                                                     classes.ReleaseAndGetAddressOf())) ||
                !classes)
                return S_OK;  // no servers to show
            for (const CLSID& clsid : Drain(*classes)) {
                LPWSTR progId = nullptr;
                LPWSTR userType = nullptr;
                if (SUCCEEDED(list->GetClassDetails(clsid, &progId, &userType)))
                    out.entries.push_back({TakeTaskString(progId), TakeTaskString(userType)});
            }
            return S_OK;
        },
        &answer);
    if (FAILED(hr) && !answer.created)
        return false;
    m_entries = std::move(answer.entries);
    return true;
}

void ServerList::ListRegistry() {
    for (const ProgIdKey& key : ClassRegistry::Instance().ProgIdKeys()) {
        for (const std::wstring& subkey : key.subkeys) {
            // One matching subkey is enough; the break keeps a ProgID that has both spellings from
            // being listed twice. No category is checked, so the requested server type does not
            // narrow this list.
            if (subkey == L"OPC" || subkey == L"opc") {
                m_entries.push_back({key.name, L""});
                break;
            }
        }
    }
}

// The first exact, case-sensitive match wins. Without one the selection stays empty, as Refresh
// left it.
void ServerList::SelectName(std::wstring_view serverName) {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].progId == serverName) {
            m_selected = i;
            return;
        }
    }
}

void ServerList::Select(std::size_t index) {
    // An index out of range is ignored and the earlier selection stays, which lets SelectedProgId
    // index the entries without a check.
    if (index < m_entries.size())
        m_selected = index;
}

std::optional<std::wstring> ServerList::SelectedProgId() const {
    if (!m_selected)
        return std::nullopt;
    return m_entries[*m_selected].progId;
}

}  // namespace torvik::opcclient::dialogs
