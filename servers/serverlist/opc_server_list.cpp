/*
 * Answers OPC clients' questions about installed servers by passing them to the process's class
 * registry. RegisterOpcServerList puts a factory there, and each object it makes looks up classes
 * afresh on every call, so it sees later registrations. The methods follow COM conventions:
 * results are handed over for the caller to free or release, and running out of memory becomes
 * E_OUTOFMEMORY instead of an exception.
 */
#include "servers/serverlist/opc_server_list.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com/task_memory.h"

namespace torvik::serverlist {

using namespace com;
using namespace opc;

namespace {

// A category list as the categories manager takes it: null for "any" (kAnyCategories).
std::optional<std::vector<CATID>> CategoryList(ULONG count, const CATID* ids) {
    // "Any" and "none" differ: kAnyCategories gives no list at all, while a count of 0 gives an
    // empty list. With a count of 0, `ids` may be null.
    if (count == kAnyCategories)
        return std::nullopt;
    return std::vector<CATID>(ids, ids + count);
}

class OpcServerList final : public IOPCServerList, public RefCount {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCServerList>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    [[nodiscard]] HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* rgcatidImpl,
                                                  ULONG cRequired, const CATID* rgcatidReq,
                                                  IEnumGUID** ppenumClsid) override {
        if (ppenumClsid == nullptr)
            return E_POINTER;
        *ppenumClsid = nullptr;
        // A count other than kAnyCategories needs an array behind it. The two lists differ at
        // zero: no required categories is a valid request, but zero implemented categories is
        // refused below.
        const bool implementedGiven = cImplemented == kAnyCategories || rgcatidImpl != nullptr;
        const bool requiredGiven =
            cRequired == kAnyCategories || cRequired == 0 || rgcatidReq != nullptr;
        if (cImplemented == 0 || !implementedGiven || !requiredGiven)
            return E_INVALIDARG;
        try {
            const auto implemented = CategoryList(cImplemented, rgcatidImpl);
            const auto required = CategoryList(cRequired, rgcatidReq);
            // The pointers refer to the two local lists, which outlive the call. The enumerator
            // takes over the resulting vector, and Detach passes its reference to the caller.
            std::vector<CLSID> classes = ClassRegistry::Instance().ClassesOfCategories(
                implemented ? &*implemented : nullptr, required ? &*required : nullptr);
            *ppenumClsid = MakeGuidEnumerator(std::move(classes)).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    [[nodiscard]] HRESULT GetClassDetails(REFCLSID clsid, LPWSTR* ppszProgID,
                                          LPWSTR* ppszUserType) override {
        if (ppszProgID == nullptr || ppszUserType == nullptr)
            return E_INVALIDARG;
        *ppszProgID = nullptr;
        *ppszUserType = nullptr;
        try {
            const auto registration = ClassRegistry::Instance().FindClass(clsid);
            if (!registration)
                return REGDB_E_CLASSNOTREG;
            // A class registered without a versioned ProgID is named by its version-independent
            // one. If both are empty, the caller gets an empty string.
            const std::wstring& progId = registration->progId.empty()
                                             ? registration->versionIndependentProgId
                                             : registration->progId;
            *ppszProgID = CoTaskMemStrDup(progId);
            *ppszUserType = CoTaskMemStrDup(registration->description);
            // The caller gets both strings or neither. If only the second allocation fails, the
            // first is freed and its pointer nulled, so nothing dangling is returned; freeing a
            // null pointer does nothing.
            if (*ppszProgID == nullptr || *ppszUserType == nullptr) {
                CoTaskMemFree(std::exchange(*ppszProgID, nullptr));
                CoTaskMemFree(std::exchange(*ppszUserType, nullptr));
                return E_OUTOFMEMORY;
            }
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    [[nodiscard]] HRESULT CLSIDFromProgID(LPCWSTR szProgId, CLSID* clsid) override {
        // The com:: prefix is needed: without it the name would find this method and call itself.
        return com::CLSIDFromProgID(szProgId, clsid);
    }

private:
    friend class RefCount;
    // Private so that the object ends through Release; RefCount is a friend because it does the
    // deleting.
    ~OpcServerList() = default;
};

}  // namespace

ComPtr<IOPCServerList> MakeOpcServerList() {
    // The new object's first reference passes to the ComPtr without another AddRef. If allocation
    // fails, the pointer is null.
    return ComPtr<IOPCServerList>::Attach(new (std::nothrow) OpcServerList);
}

HRESULT RegisterOpcServerList(ClassCookie* cookie) {
    try {
        ClassRegistration registration;
        registration.clsid = CLSID_OpcServerList;
        registration.progId = kOpcServerListProgId;
        registration.versionIndependentProgId = L"OPC.ServerList";
        registration.description = L"OPC Server List";
        registration.factory = [] { return ComPtr<IUnknown>(MakeOpcServerList()); };
        return ClassRegistry::Instance().RegisterClass(std::move(registration), cookie);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace torvik::serverlist
