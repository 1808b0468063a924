// File: platform/com/data_object.h
//
// Uniform data transfer: IDataObject hands out data described by a FORMATETC (clipboard
// format, aspect, medium) in a STGMEDIUM, and calls an IAdviseSink when its data changes
// (DAdvise/DUnadvise). OPC 1.0 servers deliver their data streams this way, in global-memory
// blocks whose format numbers come from RegisterClipboardFormat.
//
// `DataAdviseHolder` keeps a data object's advise connections for the server side.
//
//   FORMATETC format{dataFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
//   DWORD connection = 0;
//   HRESULT hr = dataObject->DAdvise(&format, ADVF_PRIMEFIRST, sink, &connection);
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"

namespace torvik::com {

using CLIPFORMAT = WORD;

// Describes a target device; the data objects here never use one (always null).
struct DVTARGETDEVICE;

enum DVASPECT : DWORD {
    DVASPECT_CONTENT = 1,
    DVASPECT_THUMBNAIL = 2,
    DVASPECT_ICON = 4,
    DVASPECT_DOCPRINT = 8,
};

enum TYMED : DWORD {
    TYMED_NULL = 0,
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
    TYMED_GDI = 16,
    TYMED_MFPICT = 32,
    TYMED_ENHMF = 64,
};

enum ADVF : DWORD {
    ADVF_NODATA = 1,
    ADVF_PRIMEFIRST = 2,
    ADVF_ONLYONCE = 4,
    ADVFCACHE_NOHANDLER = 8,
    ADVFCACHE_FORCEBUILTIN = 16,
    ADVFCACHE_ONSAVE = 32,
    ADVF_DATAONSTOP = 64,
};

enum DATADIR : DWORD {
    DATADIR_GET = 1,
    DATADIR_SET = 2,
};

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_NULL;
};

// A medium carrying data. `tymed` says which member is valid. When pUnkForRelease is set,
// releasing the medium releases that object instead of freeing the data itself.
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    union {
        HGLOBAL hGlobal;
        LPWSTR lpszFileName;
        IUnknown* pstm;  // a stream or storage object, never created by this system
    };
    IUnknown* pUnkForRelease = nullptr;

    STGMEDIUM() : hGlobal(nullptr) {}
};

// Frees the data a medium holds (GlobalFree, CoTaskMemFree of the file name, Release) or
// releases pUnkForRelease, then empties the medium. Safe on an empty medium.
void ReleaseStgMedium(STGMEDIUM* medium);

class IAdviseSink : public IUnknown {
public:
    static constexpr IID kIid{0x0000010F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // The data changed; `medium` stays owned by the caller and is valid only during the call.
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IUnknown* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;

protected:
    ~IAdviseSink() = default;
};

// One advise connection, as EnumDAdvise lists it (pAdvSink AddRef'ed when handed out).
struct STATDATA {
    FORMATETC formatetc;
    DWORD advf = 0;
    IAdviseSink* pAdvSink = nullptr;
    DWORD dwConnection = 0;
};

class IEnumFORMATETC : public IUnknown {
public:
    static constexpr IID kIid{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumFORMATETC** copy) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

class IEnumSTATDATA : public IUnknown {
public:
    static constexpr IID kIid{0x00000105, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, STATDATA* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumSTATDATA** copy) = 0;

protected:
    ~IEnumSTATDATA() = default;
};

class IDataObject : public IUnknown {
public:
    static constexpr IID kIid{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // Renders the data into a new medium the caller releases with ReleaseStgMedium.
    [[nodiscard]] virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    // Renders into a medium the caller provides.
    [[nodiscard]] virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    // S_OK when GetData would succeed for `format`, else DV_E_FORMATETC or DV_E_TYMED.
    [[nodiscard]] virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    [[nodiscard]] virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    // Takes the data; with `release` TRUE the object owns and releases the medium.
    [[nodiscard]] virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    [[nodiscard]] virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    // Connects `sink` for changes of `format` (ADVF flags in `advf`); `connection` receives the
    // number DUnadvise takes.
    [[nodiscard]] virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink,
                                          DWORD* connection) = 0;
    // Ends a connection; OLE_E_NOCONNECTION for an unknown number.
    [[nodiscard]] virtual HRESULT DUnadvise(DWORD connection) = 0;
    [[nodiscard]] virtual HRESULT EnumDAdvise(IEnumSTATDATA** connections) = 0;

protected:
    ~IDataObject() = default;
};

// The advise connections of one data object, for its DAdvise, DUnadvise and EnumDAdvise and
// for finding whom to call when data changes. Connection numbers start at 1 and increase.
// Free-threaded; sinks are never called while the holder's lock is held.
class DataAdviseHolder {
public:
    struct Connection {
        FORMATETC format;
        DWORD advf = 0;
        ComPtr<IAdviseSink> sink;
        DWORD number = 0;
    };

    DataAdviseHolder() = default;
    DataAdviseHolder(const DataAdviseHolder&) = delete;
    DataAdviseHolder& operator=(const DataAdviseHolder&) = delete;

    // Keeps `sink` (AddRef'ed) for `format`. E_INVALIDARG for a null format, sink or number
    // pointer. The format's target device is not kept: it must be null (DV_E_FORMATETC).
    [[nodiscard]] HRESULT Advise(const FORMATETC* format, DWORD advf, IAdviseSink* sink,
                                 DWORD* number);
    // Drops a connection; OLE_E_NOCONNECTION for an unknown number.
    [[nodiscard]] HRESULT Unadvise(DWORD number);
    // Lists the connections for EnumDAdvise.
    [[nodiscard]] HRESULT EnumAdvise(IEnumSTATDATA** connections) const;

    // The connection with `number`, if any.
    std::optional<Connection> Find(DWORD number) const;
    // All connections at this moment, in the order they were made.
    std::vector<Connection> Snapshot() const;
    // Drops every connection (when the data object goes away); returns how many there were.
    std::size_t Clear();

private:
    // Guards both members. Leaf lock: sinks are released and called only after it is let go.
    // Any thread.
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    DWORD m_nextNumber = 1;
};

inline constexpr const IID& IID_IAdviseSink = IAdviseSink::kIid;
inline constexpr const IID& IID_IDataObject = IDataObject::kIid;
inline constexpr const IID& IID_IEnumFORMATETC = IEnumFORMATETC::kIid;
inline constexpr const IID& IID_IEnumSTATDATA = IEnumSTATDATA::kIid;

}  // namespace torvik::com
