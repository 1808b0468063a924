// File: main/service/wx_base_library.h
//
// Keeps wxBase initialised, with its console application object, for as long as it lives:
// the profile's file store asks that object for the standard paths. wx headers stay in the
// .cpp, as their macros clash with the platform types. Main thread only.
#pragma once

#include <memory>

namespace torvik::service {

class WxBaseLibrary {
public:
    WxBaseLibrary();
    ~WxBaseLibrary();
    WxBaseLibrary(const WxBaseLibrary&) = delete;
    WxBaseLibrary& operator=(const WxBaseLibrary&) = delete;

private:
    struct Scope;
    std::unique_ptr<Scope> m_scope;
};

}  // namespace torvik::service
