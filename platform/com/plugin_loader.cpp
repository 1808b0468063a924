/*
 * Loads the shared objects of a folder and moves the classes they offer into a ClassRegistry. Each
 * library is opened, its entry point is run with callbacks that copy its offers into a pending
 * list, and that list goes to the registry only after the entry point reports success. A failure
 * at one library or class is added to the report and the loop goes on with the next. A library is
 * closed again unless at least one of its classes was registered.
 */
#include "platform/com/plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/com/detail/guard.h"
#include "platform/text/utf.h"

namespace torvik::com {
namespace {

// Error numbers land in the low 16 bits under 0x8007: 126 is 0x7E, so kModuleNotFound is
// 0x8007007E.
constexpr HRESULT kPathNotFound = HRESULT_FROM_WIN32(3);      // ERROR_PATH_NOT_FOUND
constexpr HRESULT kModuleNotFound = HRESULT_FROM_WIN32(126);  // ERROR_MOD_NOT_FOUND
constexpr HRESULT kProcNotFound = HRESULT_FROM_WIN32(127);    // ERROR_PROC_NOT_FOUND

// What one plug-in offered during its entry point, taken only when the entry point succeeds.
struct PendingRegistrations {
    std::vector<ClassRegistration> classes;
    std::vector<std::pair<CATID, std::wstring>> categories;
};

std::wstring TextOrEmpty(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

std::vector<CATID> CategoryList(const CATID* ids, std::uint32_t count) {
    return ids != nullptr ? std::vector<CATID>(ids, ids + count) : std::vector<CATID>();
}

std::vector<std::wstring> TextList(const wchar_t* const* texts, std::uint32_t count) {
    std::vector<std::wstring> list;
    for (std::uint32_t i = 0; texts != nullptr && i < count; ++i) {
        list.push_back(TextOrEmpty(texts[i]));
    }
    return list;
}

// A non-zero count must come with an array, because CategoryList and TextList would quietly turn a
// null array into an empty list. The texts may be null.
bool IsComplete(const TorvikPluginClass& c) {
    return c.create != nullptr && (c.implementedCount == 0 || c.implementedCategories) &&
           (c.requiredCount == 0 || c.requiredCategories) &&
           (c.progIdSubkeyCount == 0 || c.progIdSubkeys);
}

std::int32_t OfferClass(void* context, const TorvikPluginClass* description) {
    if (context == nullptr || description == nullptr)
        return E_INVALIDARG;
    // The version is checked before any other field is read, since a plug-in built for another
    // version may lay out the rest of the structure differently.
    if (description->apiVersion != kTorvikPluginApiVersion)
        return kPluginApiMismatch;
    if (!IsComplete(*description))
        return E_INVALIDARG;
    // The copies below allocate and can therefore throw, so they run inside the guard instead of
    // directly under the plug-in's C call.
    return detail::GuardHresult([&] {
        ClassRegistration r;
        r.clsid = description->clsid;
        r.progId = TextOrEmpty(description->progId);
        r.versionIndependentProgId = TextOrEmpty(description->versionIndependentProgId);
        r.description = TextOrEmpty(description->description);
        r.implementedCategories =
            CategoryList(description->implementedCategories, description->implementedCount);
        r.requiredCategories =
            CategoryList(description->requiredCategories, description->requiredCount);
        r.progIdSubkeys = TextList(description->progIdSubkeys, description->progIdSubkeyCount);
        // Captures the function pointer by value, because the description need not outlive this
        // call. The pointer leads into the library's code, so the library must stay loaded as long
        // as this factory can be called. Attach takes over the one reference that create returns.
        r.factory = [create = description->create] { return ComPtr<IUnknown>::Attach(create()); };
        static_cast<PendingRegistrations*>(context)->classes.push_back(std::move(r));
        return S_OK;
    });
}

std::int32_t OfferCategory(void* context, const CATID* catid, const wchar_t* description) {
    if (context == nullptr || catid == nullptr)
        return E_INVALIDARG;
    return detail::GuardHresult([&] {
        static_cast<PendingRegistrations*>(context)->categories.emplace_back(
            *catid, TextOrEmpty(description));
        return S_OK;
    });
}

// Call this straight after the failing loader call: dlerror reports the latest error and clears
// it, so a second call would find nothing.
std::wstring DlErrorText() {
    const char* text = dlerror();
    return text != nullptr ? text::Utf8ToWide(text) : std::wstring(L"unknown loader error");
}

std::wstring Describe(const ClassRegistration& r) {
    return GuidToString(r.clsid) + (r.progId.empty() ? L"" : L" (" + r.progId + L")");
}

std::vector<std::filesystem::path> PluginFiles(const std::filesystem::path& folder,
                                               std::error_code* error) {
    std::vector<std::filesystem::path> files;
    // A folder that cannot be opened sets the error at construction and the loop body never runs;
    // an error while advancing ends the loop too.
    for (std::filesystem::directory_iterator it(folder, *error), end; !*error && it != end;
         it.increment(*error)) {
        // Only the last suffix counts, so "sim.so" is taken and "sim.so.1", whose extension is
        // ".1", is not.
        if (it->path().extension() == ".so" && it->is_regular_file())
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the load order, and with it which plug-in is
    // first to offer a class, repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::wstring RefusalReason(HRESULT hr) {
    if (hr == kPluginApiMismatch) {
        return L"built for another plug-in interface version (the host has version " +
               std::to_wstring(kTorvikPluginApiVersion) + L")";
    }
    return L"the plug-in refused to register (" + text::Utf8ToWide(HresultName(hr)) + L")";
}

// Runs the entry point; what it offered lands in `pending` only when it succeeds.
HRESULT RunEntryPoint(TorvikRegisterPluginFunction entry, PendingRegistrations* pending) {
    // The pending list travels as the opaque context that both callbacks cast back, so the type
    // passed here and the casts there must agree.
    const TorvikPluginHost host{kTorvikPluginApiVersion, pending, &OfferClass, &OfferCategory};
    try {
        return entry(&host);
    } catch (...) {
        return E_UNEXPECTED;  // a plug-in must not throw; contain it anyway
    }
}

// Hands what a plug-in offered to the registry; the cookies of the classes it took.
std::vector<ClassCookie> TakeRegistrations(const std::filesystem::path& path,
                                           PendingRegistrations& pending, ClassRegistry& registry,
                                           PluginLoadReport* report) {
    // Category names are registered even if every class below is then refused.
    for (auto& [catid, name] : pending.categories)
        registry.RegisterCategory(catid, std::move(name));
    std::vector<ClassCookie> cookies;
    for (ClassRegistration& r : pending.classes) {
        // Built before the move below, which leaves the registration's strings unusable for the
        // failure text.
        const std::wstring what = Describe(r);
        ClassCookie cookie = 0;
        const HRESULT hr = registry.RegisterClass(std::move(r), &cookie);
        if (FAILED(hr)) {
            report->failures.push_back({path, hr, L"class " + what + L" is already registered"});
        } else {
            cookies.push_back(cookie);
        }
    }
    return cookies;
}

// Registers what one opened library offers; closes it again unless a class was taken.
void RegisterFromLibrary(void* library, const std::filesystem::path& path, ClassRegistry& registry,
                         PluginLoadReport* report) {
    auto entry =
        reinterpret_cast<TorvikRegisterPluginFunction>(dlsym(library, kTorvikPluginEntryName));
    if (entry == nullptr) {
        report->failures.push_back({path, kProcNotFound, L"no TorvikRegisterPlugin entry point"});
        dlclose(library);
        return;
    }
    PendingRegistrations pending;
    const HRESULT hr = RunEntryPoint(entry, &pending);
    // Only the sign is tested, so S_FALSE counts as success. On failure the pending list is
    // dropped, including classes that OfferClass had already accepted.
    if (FAILED(hr)) {
        report->failures.push_back({path, hr, RefusalReason(hr)});
        dlclose(library);
        return;
    }
    std::vector<ClassCookie> cookies = TakeRegistrations(path, pending, registry, report);
    if (cookies.empty()) {
        dlclose(library);  // none of its code can be reached: safe to let go
        return;
    }
    // The library handle is not kept: without a dlclose the library stays mapped, as the
    // registered factories require.
    report->loaded.push_back({path, std::move(cookies)});
}

}  // namespace

PluginLoadReport LoadPlugins(const std::filesystem::path& folder, ClassRegistry& registry) {
    PluginLoadReport report;
    if (folder.empty())
        return report;
    std::error_code error;
    const std::vector<std::filesystem::path> files = PluginFiles(folder, &error);
    // An error partway through the listing also ends here, so no plug-in is loaded from a folder
    // that was only partly read.
    if (error) {
        report.failures.push_back({folder, kPathNotFound, text::Utf8ToWide(error.message())});
        return report;
    }
    for (const std::filesystem::path& path : files) {
        // RTLD_NOW resolves every symbol at once, so an unresolved function fails here and not at
        // its first call. RTLD_LOCAL keeps a plug-in's symbols from resolving references in
        // libraries loaded later, which matters as each one exports the same entry point name.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            report.failures.push_back({path, kModuleNotFound, DlErrorText()});
            continue;
        }
        RegisterFromLibrary(library, path, registry, &report);
    }
    return report;
}

}  // namespace torvik::com
