// A plug-in server for the loader test. Built several times: as it is, with another interface
// version (TEST_PLUGIN_API_VERSION) and refusing to register (TEST_PLUGIN_REFUSES).
#include "platform/com/plugin_loader.h"
#include "plugin/test_plugin_api.h"

#ifndef TEST_PLUGIN_API_VERSION
#define TEST_PLUGIN_API_VERSION kTorvikPluginApiVersion
#endif

namespace torvik::com::testplugin {
namespace {

// IPluginProbe leaves the three IUnknown methods open and RefCount supplies the count, so the
// overrides only forward to the shared helpers.
class Probe final : public IPluginProbe, public RefCount {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IPluginProbe>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }
    int Answer() override { return kProbeAnswer; }
};

IUnknown* CreateProbe() {
    return new Probe;
}

const wchar_t* const kMarkers[] = {L"OPC"};

}  // namespace
}  // namespace torvik::com::testplugin

TORVIK_PLUGIN_ENTRY std::int32_t TorvikRegisterPlugin(const TorvikPluginHost* host) {
    using namespace torvik::com::testplugin;
    const std::uint32_t version = TEST_PLUGIN_API_VERSION;
    // The version is compared before another member of the host structure is used, because a host
    // of another version may lay it out differently. A mismatch returns with nothing registered.
    if (host == nullptr || host->apiVersion != version) {
        return kPluginApiMismatch;
    }
    const std::int32_t named =
        host->registerCategory(host->context, &kProbeCategory, L"Test Probes");
    if (named < 0) {
        return named;
    }
    // The structure is a local and its address ends with this call, while the strings, the
    // category and kMarkers have static storage and last as long as the library is loaded.
    const TorvikPluginClass probe{
        .apiVersion = version,
        .clsid = kProbeClsid,
        .progId = L"Test.Probe.1",
        .versionIndependentProgId = L"Test.Probe",
        .description = L"Test probe",
        .implementedCategories = &kProbeCategory,
        .implementedCount = 1,
        .requiredCategories = nullptr,
        .requiredCount = 0,
        .progIdSubkeys = kMarkers,
        .progIdSubkeyCount = 1,
        .create = &CreateProbe,
    };
    const std::int32_t hr = host->registerClass(host->context, &probe);
#ifdef TEST_PLUGIN_REFUSES
    // This build fails after registering, so the host already holds a class it has to drop. An
    // earlier failure of registerClass is passed on instead of E_FAIL.
    return hr < 0 ? hr : torvik::com::E_FAIL;
#else
    return hr;
#endif
}
