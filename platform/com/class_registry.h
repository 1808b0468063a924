// File: platform/com/class_registry.h
//
// The class registry that stands in for COM's: classes are registered with their CLSID,
// ProgID, description, component categories and a factory; CLSIDFromProgID and
// ProgIDFromCLSID translate names, and CoCreateInstanceEx (platform/com/activation.h)
// creates objects from it. The component categories manager (CLSID_StdComponentCategoriesMgr)
// is itself a registered class that answers ICatInformation from this registry.
//
//   ClassRegistration reg;
//   reg.clsid = CLSID_SimServer;
//   reg.progId = L"Torvik.Sim.1";
//   reg.versionIndependentProgId = L"Torvik.Sim";
//   reg.implementedCategories = {CATID_OPCDAServer10, CATID_OPCDAServer20};
//   reg.factory = [] { return ComPtr<IUnknown>::Attach(new SimServer); };
//   ClassCookie cookie = 0;
//   HRESULT hr = ClassRegistry::Instance().RegisterClass(std::move(reg), &cookie);
//
// All functions here are free-threaded.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/categories.h"
#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"

namespace torvik::com {

// Creates a new object of a class and returns its IUnknown (one reference), or null when out
// of memory. It is called without any registry lock held, and may run on any thread.
using ClassFactoryFunction = std::function<ComPtr<IUnknown>()>;

struct ClassRegistration {
    CLSID clsid;
    std::wstring progId;                    // e.g. "Torvik.Sim.1"; may be empty
    std::wstring versionIndependentProgId;  // e.g. "Torvik.Sim"; may be empty
    std::wstring description;
    std::vector<CATID> implementedCategories;
    std::vector<CATID> requiredCategories;
    // Marker keys kept under the ProgID's key, such as the "OPC" key every OPC DA server
    // writes there; listed by ProgIdKeys.
    std::vector<std::wstring> progIdSubkeys;
    ClassFactoryFunction factory;
};

// One ProgID key as a walk over the registry's class keys sees it.
struct ProgIdKey {
    std::wstring name;
    std::vector<std::wstring> subkeys;
};

// Identifies one registration for UnregisterClass. Never 0.
using ClassCookie = DWORD;

class ClassRegistry {
public:
    // The registry of this process, with the component categories manager registered.
    static ClassRegistry& Instance();

    // Adds a class. E_INVALIDARG without a factory or for a CLSID or ProgID already taken.
    [[nodiscard]] HRESULT RegisterClass(ClassRegistration registration, ClassCookie* cookie);
    // Removes a class; E_INVALIDARG for an unknown cookie. Objects already made live on.
    [[nodiscard]] HRESULT UnregisterClass(ClassCookie cookie);

    // Gives a component category a description (shown by EnumCategories, GetCategoryDesc).
    void RegisterCategory(REFCATID catid, std::wstring description);
    std::optional<std::wstring> CategoryDescription(REFCATID catid) const;
    // Every category with a description or used by a class, in no particular order.
    std::vector<CATID> Categories() const;

    // The class named by a ProgID or version-independent ProgID (case-insensitive).
    std::optional<CLSID> FindProgId(std::wstring_view progId) const;
    // Every ProgID and version-independent ProgID, sorted without regard to case. The subkeys
    // of a class go with its ProgID, or with its version-independent ProgID when it has no
    // other.
    std::vector<ProgIdKey> ProgIdKeys() const;
    // A copy of the registration (the factory included), if the class is registered.
    std::optional<ClassRegistration> FindClass(REFCLSID clsid) const;
    // The classes that pass the category filter of ICatInformation::EnumClassesOfCategories.
    std::vector<CLSID> ClassesOfCategories(const std::vector<CATID>* implemented,
                                           const std::vector<CATID>* required) const;

    // Installs the activator for other machines; null restores the unreachable default.
    void SetRemoteActivator(std::shared_ptr<IRemoteActivator> activator);
    std::shared_ptr<IRemoteActivator> RemoteActivator() const;

private:
    ClassRegistry();

    struct Entry {
        ClassCookie cookie = 0;
        ClassRegistration registration;
    };

    // Guards every member below. Leaf lock: nothing is called out of the registry while it is
    // held (factories and activators run after it is released). Any thread.
    mutable std::mutex m_mutex;
    std::vector<Entry> m_classes;
    std::unordered_map<CATID, std::wstring> m_categoryNames;
    std::shared_ptr<IRemoteActivator> m_remote;
    ClassCookie m_nextCookie = 1;
};

// The CLSID of a ProgID or version-independent ProgID (case-insensitive). CO_E_CLASSSTRING
// for an unknown name, E_INVALIDARG for null arguments.
[[nodiscard]] HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid);

// The ProgID of a class in task memory the caller frees; REGDB_E_CLASSNOTREG for an unknown
// class or one registered without a ProgID.
[[nodiscard]] HRESULT ProgIDFromCLSID(REFCLSID clsid, LPWSTR* progId);

}  // namespace torvik::com
