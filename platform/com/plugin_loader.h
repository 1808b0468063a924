// File: platform/com/plugin_loader.h
//
// Plug-in servers: shared objects in a folder that register their classes when loaded. Each
// exports one C entry point, `TorvikRegisterPlugin`, which receives a TorvikPluginHost and
// registers its classes through it. The host takes the registrations only when the entry
// point succeeds, and keeps a library loaded for the life of the process once one of its
// classes is registered, since objects made by it run its code.
//
// A plug-in (built with hidden visibility, linking nothing of ours but headers):
//
//   TORVIK_PLUGIN_ENTRY int32_t TorvikRegisterPlugin(const TorvikPluginHost* host) {
//       if (host->apiVersion != kTorvikPluginApiVersion) return kPluginApiMismatch;
//       TorvikPluginClass sim{kTorvikPluginApiVersion, CLSID_Sim, L"Vendor.Sim.1", ...,
//                             &CreateSim};
//       return host->registerClass(host->context, &sim);
//   }
//
// The host:
//
//   PluginLoadReport report = LoadPlugins(folderFromProfile, ClassRegistry::Instance());
//   for (const PluginFailure& failure : report.failures) ...log failure.path, .reason...
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// Changes whenever TorvikPluginHost or TorvikPluginClass change shape.
inline constexpr std::uint32_t kTorvikPluginApiVersion = 1;

// The answer of either side to a version it was not built for (ERROR_REVISION_MISMATCH).
inline constexpr torvik::com::HRESULT kPluginApiMismatch = torvik::com::HRESULT_FROM_WIN32(1306);

extern "C" {

// One class a plug-in offers. Strings and arrays are copied during registerClass.
struct TorvikPluginClass {
    std::uint32_t apiVersion;  // kTorvikPluginApiVersion the plug-in was built with
    torvik::com::CLSID clsid;
    const wchar_t* progId;                    // may be null
    const wchar_t* versionIndependentProgId;  // may be null
    const wchar_t* description;               // may be null
    const torvik::com::CATID* implementedCategories;
    std::uint32_t implementedCount;
    const torvik::com::CATID* requiredCategories;
    std::uint32_t requiredCount;
    // Marker keys under the ProgID, such as "OPC" for an OPC DA server; may be null.
    const wchar_t* const* progIdSubkeys;
    std::uint32_t progIdSubkeyCount;
    // A new object with one reference, or null when out of memory. Called on any thread.
    torvik::com::IUnknown* (*create)();
};

// What the host hands the entry point. Valid only during the call.
struct TorvikPluginHost {
    std::uint32_t apiVersion;  // kTorvikPluginApiVersion of the host
    void* context;
    // Offers a class; an HRESULT (E_INVALIDARG for an incomplete description,
    // kPluginApiMismatch for another version).
    std::int32_t (*registerClass)(void* context, const TorvikPluginClass* description);
    // Names a component category.
    std::int32_t (*registerCategory)(void* context, const torvik::com::CATID* catid,
                                     const wchar_t* description);
};

// The entry point every plug-in exports: an HRESULT, S_OK when its classes may be taken.
using TorvikRegisterPluginFunction = std::int32_t (*)(const TorvikPluginHost* host);
}

inline constexpr const char* kTorvikPluginEntryName = "TorvikRegisterPlugin";

// Marks the entry point in a plug-in built with hidden visibility.
#define TORVIK_PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

namespace torvik::com {

struct PluginFailure {
    std::filesystem::path path;  // the library, or the folder when it cannot be read
    HRESULT hr = S_OK;
    std::wstring reason;  // dlerror text, the version, or the class that could not be taken
};

struct LoadedPlugin {
    std::filesystem::path path;
    std::vector<ClassCookie> classes;  // for UnregisterClass; the library stays loaded
};

struct PluginLoadReport {
    std::vector<LoadedPlugin> loaded;
    std::vector<PluginFailure> failures;
};

// Loads every "*.so" file in `folder` (not its subfolders), in name order, and registers the
// classes each offers into `registry`. Every library or class that fails is reported; the
// others load regardless. A missing folder is one failure; an empty path loads nothing.
// Call from one thread at a time (start-up); the registry itself is free-threaded.
PluginLoadReport LoadPlugins(const std::filesystem::path& folder, ClassRegistry& registry);

}  // namespace torvik::com
