// File: platform/com/persist.h
//
// IPersist and IPersistFile: an object that names its class and loads and saves itself from
// a file. OPC servers offer IPersistFile for their configuration files.
#pragma once

#include "platform/com/unknown.h"

namespace torvik::com {

// Access modes for IPersistFile::Load (the published STGM values used here).
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;

class IPersist : public IUnknown {
public:
    static constexpr IID kIid{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

class IPersistFile : public IPersist {
public:
    static constexpr IID kIid{0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // S_OK when changed since the last save, S_FALSE when not.
    [[nodiscard]] virtual HRESULT IsDirty() = 0;
    [[nodiscard]] virtual HRESULT Load(LPCWSTR fileName, DWORD mode) = 0;
    // Saves to `fileName`, or to the current file when it is null; `remember` TRUE makes
    // `fileName` the current file.
    [[nodiscard]] virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;
    [[nodiscard]] virtual HRESULT SaveCompleted(LPCWSTR fileName) = 0;
    // The current file in task memory the caller frees, or S_FALSE with a default name.
    [[nodiscard]] virtual HRESULT GetCurFile(LPWSTR* fileName) = 0;

protected:
    ~IPersistFile() = default;
};

inline constexpr const IID& IID_IPersist = IPersist::kIid;
inline constexpr const IID& IID_IPersistFile = IPersistFile::kIid;

}  // namespace torvik::com
