// File: opcserver/server_settings.h
//
// What the owner of a server tells the core about it: the texts and numbers GetStatus and
// IPersistFile report, the locales it offers, the fastest update rate it supports, and the
// fault hooks through which a test peer refuses calls and interfaces.
//
//   settings.admitCall = [](std::wstring_view call) {
//       return call == L"IOPCAsyncIO2::Read" ? E_FAIL : S_OK;
//   };
//   settings.offersInterface = [](REFIID iid) { return iid != IOPCAsyncIO2::kIid; };
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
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

    // Fault hooks; empty ones refuse nothing. Both are called on the client's thread with no
    // lock of the core held, from several threads at once, and may block (a pause).
    //
    // Asked on entry to every method of the server object and of its groups, with the call
    // named "<interface>::<method>" ("IOPCServer::AddGroup", "IOPCSyncIO::Read",
    // "IOPCAsyncIO2::Read", "IOPCPublicGroupStateMgt::GetState", "IPersist::GetClassID",
    // "IConnectionPointContainer::FindConnectionPoint"). A success lets the call run; a failure
    // is the call's result at once. Calls the core makes to itself are not asked again.
    std::function<com::HRESULT(std::wstring_view call)> admitCall;
    // Asked in every QueryInterface of the server object and of its groups, except for
    // IUnknown, which is always offered; false answers E_NOINTERFACE. AddGroup, CloneGroup and
    // GetGroupByName hand out the group through the same check.
    std::function<bool(com::REFIID iid)> offersInterface;
};

}  // namespace torvik::opcserver
