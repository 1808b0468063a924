// File: platform/com/class_factory.h
//
// IClassFactory and the activation structures: CLSCTX contexts, COSERVERINFO (the machine to
// create on) and MULTI_QI (one interface request with its own result), as CoCreateInstanceEx
// in platform/com/class_registry.h takes them.
#pragma once

#include "platform/com/unknown.h"

namespace torvik::com {

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

// Authentication settings for a remote machine; carried through unread until a remote
// transport needs them.
struct COAUTHINFO;

// The machine to create an object on. A null or empty name is the local machine.
struct COSERVERINFO {
    DWORD dwReserved1 = 0;
    LPWSTR pwszName = nullptr;
    COAUTHINFO* pAuthInfo = nullptr;
    DWORD dwReserved2 = 0;
};

// One interface request: the caller sets pIID; activation fills pItf (AddRef'ed) and hr.
struct MULTI_QI {
    const IID* pIID = nullptr;
    IUnknown* pItf = nullptr;
    HRESULT hr = S_OK;
};

class IClassFactory : public IUnknown {
public:
    static constexpr IID kIid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // A new object answering `iid`; CLASS_E_NOAGGREGATION when `outer` is set and the class
    // cannot be aggregated.
    [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    [[nodiscard]] virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr const IID& IID_IClassFactory = IClassFactory::kIid;

}  // namespace torvik::com
