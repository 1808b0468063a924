// File: tests/platform/plugin/test_plugin_api.h
//
// What the test plug-ins offer, shared by the plug-ins and the loader test: one class with
// one interface that answers a fixed number.
#pragma once

#include "platform/com/unknown.h"

namespace torvik::com::testplugin {

class IPluginProbe : public IUnknown {
public:
    static constexpr IID kIid{0x4D2E0001, 0x5555, 0x4666, {0xB7, 0x77, 0, 0, 0, 0, 0, 1}};
    virtual int Answer() = 0;

protected:
    ~IPluginProbe() = default;
};

inline constexpr CLSID kProbeClsid{0x4D2E1000, 0x5555, 0x4666, {0xB7, 0x77, 0, 0, 0, 0, 0x10, 0}};
inline constexpr CATID kProbeCategory{
    0x4D2E2000, 0x5555, 0x4666, {0xB7, 0x77, 0, 0, 0, 0, 0x20, 0}};
inline constexpr int kProbeAnswer = 42;

}  // namespace torvik::com::testplugin
