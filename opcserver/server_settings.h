// File: opcserver/server_settings.h
//
// What the owner of a server tells the core about it: the texts and numbers GetStatus and
// IPersistFile report, the locales it offers and the fastest update rate it supports.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace torvik::opcserver {

struct ServerSettings {
    std::wstring vendorInfo;
    com::WORD majorVersion = 1;
    com::WORD minorVersion = 0;
    com::WORD buildNumber = 0;
    com::CLSID clsid;
    // Locales SetLocaleID accepts; the first is the initial one. The neutral, system and user
    // defaults (0, 0x800, 0x400) are always accepted as well.
    std::vector<com::LCID> locales{1033};
    // Requests faster than this many milliseconds (0 included: "as fast as possible") are
    // revised to it.
    com::DWORD fastestUpdateRate = 10;
};

}  // namespace torvik::opcserver
