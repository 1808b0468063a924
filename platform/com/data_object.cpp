/*
 * Frees storage media according to who owns their data, and keeps the list of advise connections
 * of a data object. The holder numbers each connection under its lock, and Unadvise, Find and
 * Clear work on that same list. EnumAdvise builds its enumerator from a Snapshot, so later changes
 * to the list do not show in it.
 */
#include "platform/com/data_object.h"

#include <utility>

#include "platform/com/detail/guard.h"
#include "platform/com/enumerators.h"
#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

void ReleaseIfSet(IUnknown* object) {
    if (object != nullptr)
        object->Release();
}

// Hands out STATDATA with an AddRef'ed sink, as EnumDAdvise's callers expect.
struct CopyStatDataPolicy {
    using Stored = DataAdviseHolder::Connection;
    using Out = STATDATA;
    static HRESULT CopyOut(const Stored& from, STATDATA* to) {
        to->formatetc = from.format;
        to->advf = from.advf;
        to->pAdvSink = from.sink.Get();
        to->pAdvSink->AddRef();
        to->dwConnection = from.number;
        return S_OK;
    }
    static void FreeOut(STATDATA* item) { ReleaseIfSet(std::exchange(item->pAdvSink, nullptr)); }
};

// The counter has no lock of its own, so the caller must hold one. After 0xFFFFFFFF it wraps to 0,
// and the next call returns 1.
DWORD NextNonZero(DWORD* counter) {
    if (*counter == 0)
        *counter = 1;
    return (*counter)++;
}

}  // namespace

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (medium == nullptr)
        return;
    IUnknown* const releaser = std::exchange(medium->pUnkForRelease, nullptr);
    switch (medium->tymed) {
        case TYMED_HGLOBAL:
            if (releaser == nullptr)
                (void)GlobalFree(medium->hGlobal);
            break;
        case TYMED_FILE:
            // The file itself is left on disk; only the name's memory is ours to free.
            if (releaser == nullptr)
                CoTaskMemFree(medium->lpszFileName);
            break;
        case TYMED_ISTREAM:
        case TYMED_ISTORAGE:
            // Unlike a memory block or file name, the stream or storage is released even when
            // pUnkForRelease is set; that object is then released as well.
            ReleaseIfSet(medium->pstm);
            break;
        default:
            break;
    }
    ReleaseIfSet(releaser);
    // With the type, pointer and releaser all cleared, a second call on the same medium does
    // nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
}

HRESULT DataAdviseHolder::Advise(const FORMATETC* format, DWORD advf, IAdviseSink* sink,
                                 DWORD* number) {
    if (number != nullptr)
        *number = 0;
    if (format == nullptr || sink == nullptr || number == nullptr)
        return E_INVALIDARG;
    // The format is stored as a plain copy, so a device pointer in it would still point to the
    // caller's memory.
    if (format->ptd != nullptr)
        return DV_E_FORMATETC;
    return detail::GuardHresult([&] {
        // Built before the lock, so the sink's AddRef runs outside it. If adding to the list
        // throws, the reference is likewise dropped after the lock is released.
        Connection connection{*format, advf, ComPtr<IAdviseSink>(sink), 0};
        std::lock_guard lock(m_mutex);
        connection.number = NextNonZero(&m_nextNumber);
        m_connections.push_back(std::move(connection));
        *number = m_connections.back().number;
        return S_OK;
    });
}

HRESULT DataAdviseHolder::Unadvise(DWORD number) {
    ComPtr<IAdviseSink> released;  // let go after the lock, the sink may call back
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->number == number) {
            released = std::move(it->sink);
            m_connections.erase(it);
            return S_OK;
        }
    }
    return OLE_E_NOCONNECTION;
}

HRESULT DataAdviseHolder::EnumAdvise(IEnumSTATDATA** connections) const {
    if (connections == nullptr)
        return E_POINTER;
    *connections = nullptr;
    return detail::GuardHresult([&] {
        *connections =
            VectorEnumerator<IEnumSTATDATA, CopyStatDataPolicy>::Create(Snapshot()).Detach();
        return S_OK;
    });
}

std::optional<DataAdviseHolder::Connection> DataAdviseHolder::Find(DWORD number) const {
    std::lock_guard lock(m_mutex);
    for (const Connection& connection : m_connections) {
        if (connection.number == number)
            return connection;
    }
    return std::nullopt;
}

// The copies hold sink references, so a caller can go through them and call sinks without the
// lock, even if a connection is dropped meanwhile.
std::vector<DataAdviseHolder::Connection> DataAdviseHolder::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::size_t DataAdviseHolder::Clear() {
    std::vector<Connection> released;
    {
        std::lock_guard lock(m_mutex);
        // Only the swap needs the lock; the sinks are released when `released` is destroyed at
        // return.
        released.swap(m_connections);
    }
    return released.size();
}

}  // namespace torvik::com
