// File: remote/detail/value_codec.h
//
// One C++ value of an interface method on the wire (ValueCodec<T>) and arrays of them
// (ArrayCodec<T>): integers and enumerations, reals, FILETIME, GUID, VARIANT, wide strings,
// object references and the OPC, connection and data-transfer structures (each a list of its
// fields). Get fills a value that the receiver owns afterwards (task memory, BSTRs, references);
// Free releases what a Get or a callee put there. Decoding throws WireError on a shape that
// does not fit.
//
// Threads: the loop thread (object references need the session there).
#pragma once

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/categories.h"
#include "platform/com/clipboard_format.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc_types.h"
#include "remote/detail/session.h"
#include "remote/variant_codec.h"

namespace torvik::remote::detail {

using ValueBuilder = wire::Value::Builder;
using ValueReader = wire::Value::Reader;

// Turns a failed shape check into WireError, which ProxyCore::Call answers with
// RPC_X_BAD_STUB_DATA. A Get checks the kind of a value first, because the member of a Cap'n Proto
// union that is set must be known before it is read.
inline void Require(bool condition) {
    if (!condition)
        throw WireError();
}

// A view, not a copy: the string must live until the builder has copied it. In
// setText(TextOf(Utf8Of(v))) the temporary lasts to the end of the full expression, which is just
// long enough.
inline capnp::Text::Reader TextOf(const std::string& utf8) {
    return capnp::Text::Reader(utf8.data(), utf8.size());
}

template <class T>
inline constexpr bool kIsInteger = std::is_integral_v<T> || std::is_enum_v<T>;

// Left undefined, so that a type without a codec fails to compile. The second parameter is the
// slot for the enable_if conditions below.
template <class T, class = void>
struct ValueCodec;

// Values cross as signed 64-bit integers. An unsigned 64-bit value above the signed range turns
// negative on the way and regains its bits in the cast back: 0xFFFFFFFFFFFFFFFF travels as -1.
template <class T>
struct ValueCodec<T, std::enable_if_t<kIsInteger<T>>> {
    static void Put(ValueBuilder b, const T& v, Session&) {
        b.setInteger(static_cast<std::int64_t>(v));
    }
    static void Get(ValueReader r, T* v, Session&) {
        Require(r.isInteger());
        *v = static_cast<T>(r.getInteger());
    }
    static void Free(T*) {}
};

template <class T>
struct ValueCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Put(ValueBuilder b, const T& v, Session&) { b.setReal(v); }
    static void Get(ValueReader r, T* v, Session&) {
        Require(r.isReal());
        *v = static_cast<T>(r.getReal());
    }
    static void Free(T*) {}
};

template <>
struct ValueCodec<com::FILETIME> {
    static void Put(ValueBuilder b, const com::FILETIME& v, Session&) {
        b.setInteger(static_cast<std::int64_t>(com::FileTimeToUInt64(v)));
    }
    static void Get(ValueReader r, com::FILETIME* v, Session&) {
        Require(r.isInteger());
        *v = com::FileTimeFromUInt64(static_cast<std::uint64_t>(r.getInteger()));
    }
    static void Free(com::FILETIME*) {}
};

template <>
struct ValueCodec<com::GUID> {
    static void Put(ValueBuilder b, const com::GUID& v, Session&) { b.setData(GuidBytes(v)); }
    static void Get(ValueReader r, com::GUID* v, Session&) {
        Require(r.isData());
        const auto guid = GuidFromBytes(r.getData());
        Require(guid.has_value());
        *v = *guid;
    }
    static void Free(com::GUID*) {}
};

template <>
struct ValueCodec<com::VARIANT> {
    // On failure the second initVariant starts the variant afresh, so nothing that EncodeVariant
    // wrote before it failed is sent.
    static void Put(ValueBuilder b, const com::VARIANT& v, Session&) {
        // A value that cannot cross arrives as VT_EMPTY rather than failing the whole call.
        if (com::FAILED(EncodeVariant(v, b.initVariant())))
            b.initVariant().setType(com::VT_EMPTY);
    }
    static void Get(ValueReader r, com::VARIANT* v, Session&) {
        Require(r.isVariant());
        const HRESULT hr = DecodeVariant(r.getVariant(), v);
        // Lack of memory is told apart from bad data: ProxyCore::Call turns bad_alloc into
        // E_OUTOFMEMORY and WireError into RPC_X_BAD_STUB_DATA.
        if (hr == com::E_OUTOFMEMORY)
            throw std::bad_alloc();
        Require(com::SUCCEEDED(hr));
    }
    static void Free(com::VARIANT* v) { static_cast<void>(com::VariantClear(v)); }
};

// Task-memory strings; null travels as null.
template <>
struct ValueCodec<wchar_t*> {
    // Null and an empty string stay distinct: nullptr is sent as null, L"" as a text of length 0.
    static void Put(ValueBuilder b, wchar_t* const& v, Session&) {
        if (v == nullptr)
            b.setNull();
        else
            b.setText(TextOf(Utf8Of(v)));
    }
    static void Get(ValueReader r, wchar_t** v, Session&) {
        if (r.isNull()) {
            *v = nullptr;
            return;
        }
        Require(r.isText());
        *v = com::CoTaskMemStrDup(WideOf(r.getText()));
        if (*v == nullptr)
            throw std::bad_alloc();
    }
    static void Free(wchar_t** v) {
        com::CoTaskMemFree(*v);
        *v = nullptr;
    }
};

template <class I>
struct ValueCodec<I*, std::enable_if_t<std::is_base_of_v<com::IUnknown, I>>> {
    static void Put(ValueBuilder b, I* const& v, Session& session) {
        if (v == nullptr)
            b.setNull();
        else
            session.Export(v, b.initObject());
    }
    // Import's reference is dropped with the local ComPtr, so the one QueryInterface adds is what
    // the receiver owns. When the connection has gone or the object does not answer I, *v stays
    // null and nothing is thrown, so a receiver must expect null even where the sender passed an
    // object.
    static void Get(ValueReader r, I** v, Session& session) {
        *v = nullptr;
        if (r.isNull())
            return;
        Require(r.isObject());
        const com::ComPtr<com::IUnknown> proxy = session.Import(r.getObject());
        if (proxy)
            static_cast<void>(proxy->QueryInterface(I::kIid, reinterpret_cast<void**>(v)));
    }
    static void Free(I** v) {
        if (*v != nullptr)
            (*v)->Release();
        *v = nullptr;
    }
};

// A blob (size and task-memory bytes) as data; an empty blob as null.
struct BlobCodec {
    static void Put(ValueBuilder b, com::DWORD size, const com::BYTE* bytes) {
        if (size == 0 || bytes == nullptr)
            b.setNull();
        else
            b.setData(capnp::Data::Reader(bytes, size));
    }
    // The size comes from the data itself, so pointer and size cannot disagree. It is set only
    // after the copy, and a failed allocation leaves 0 and null, which Free accepts.
    static void Get(ValueReader r, com::DWORD* size, com::BYTE** bytes) {
        *size = 0;
        *bytes = nullptr;
        if (r.isNull())
            return;
        Require(r.isData());
        const auto data = r.getData();
        if (data.size() == 0)
            return;
        *bytes = com::CoTaskMemAllocArray<com::BYTE>(data.size());
        if (*bytes == nullptr)
            throw std::bad_alloc();
        std::memcpy(*bytes, data.begin(), data.size());
        *size = static_cast<com::DWORD>(data.size());
    }
    static void Free(com::DWORD* size, com::BYTE** bytes) {
        com::CoTaskMemFree(*bytes);
        *bytes = nullptr;
        *size = 0;
    }
};

// Structures: each lists its fields once, in declaration order, for a visitor that writes,
// reads, frees or counts them (StructFields below).
struct FieldCounter {
    unsigned count = 0;
    template <class T>
    FieldCounter& operator()(T&) {
        ++count;
        return *this;
    }
    // Size and pointer count as one, since BlobCodec puts both into one wire value. The counter
    // has to add one exactly where FieldWriter and FieldReader move on by one, or the length check
    // in Get would refuse good lists.
    FieldCounter& Blob(com::DWORD&, com::BYTE*&) {
        ++count;
        return *this;
    }
};

// Writes each visited field into the next slot. The list must have been made with Count() slots
// for the same structure, as m_next is not checked here.
class FieldWriter {
public:
    FieldWriter(capnp::List<wire::Value>::Builder fields, Session& session)
        : m_fields(fields), m_session(session) {}
    template <class T>
    FieldWriter& operator()(T& value) {
        ValueCodec<std::remove_const_t<T>>::Put(m_fields[m_next++], value, m_session);
        return *this;
    }
    FieldWriter& Blob(com::DWORD& size, com::BYTE*& bytes) {
        BlobCodec::Put(m_fields[m_next++], size, bytes);
        return *this;
    }

private:
    capnp::List<wire::Value>::Builder m_fields;
    Session& m_session;
    unsigned m_next = 0;
};

// Reads the slots in the order FieldWriter filled them; the caller has compared the list's length
// with Count() beforehand, which keeps m_next in range.
class FieldReader {
public:
    FieldReader(capnp::List<wire::Value>::Reader fields, Session& session)
        : m_fields(fields), m_session(session) {}
    template <class T>
    FieldReader& operator()(T& value) {
        ValueCodec<T>::Get(m_fields[m_next++], &value, m_session);
        return *this;
    }
    FieldReader& Blob(com::DWORD& size, com::BYTE*& bytes) {
        BlobCodec::Get(m_fields[m_next++], &size, &bytes);
        return *this;
    }

private:
    capnp::List<wire::Value>::Reader m_fields;
    Session& m_session;
    unsigned m_next = 0;
};

// Runs over filled and untouched fields alike, so each codec's Free has to accept a zeroed value,
// as T{} leaves it.
struct FieldFreer {
    template <class T>
    FieldFreer& operator()(T& value) {
        ValueCodec<T>::Free(&value);
        return *this;
    }
    FieldFreer& Blob(com::DWORD& size, com::BYTE*& bytes) {
        BlobCodec::Free(&size, &bytes);
        return *this;
    }
};

// The order of the calls is the wire order, and both ends must agree on it: swapping or adding a
// field changes the format. These 7 members take 6 slots, as the blob's size and pointer share
// one. A member left off such a list does not cross and arrives as T{} made it.
template <class V>
void StructFields(V& v, opc::OPCITEMDEF& s) {
    v(s.szAccessPath)(s.szItemID)(s.bActive)(s.hClient).Blob(s.dwBlobSize, s.pBlob);
    v(s.vtRequestedDataType);
}
template <class V>
void StructFields(V& v, opc::OPCITEMRESULT& s) {
    v(s.hServer)(s.vtCanonicalDataType)(s.dwAccessRights).Blob(s.dwBlobSize, s.pBlob);
}
template <class V>
void StructFields(V& v, opc::OPCITEMSTATE& s) {
    v(s.hClient)(s.ftTimeStamp)(s.wQuality)(s.vDataValue);
}
template <class V>
void StructFields(V& v, opc::OPCSERVERSTATUS& s) {
    v(s.ftStartTime)(s.ftCurrentTime)(s.ftLastUpdateTime)(s.dwServerState)(s.dwGroupCount);
    v(s.dwBandWidth)(s.wMajorVersion)(s.wMinorVersion)(s.wBuildNumber)(s.szVendorInfo);
}
// Blob returns the visitor as operator() does, so the chain goes on after it and the blob keeps
// its place as slot 7 of 11.
template <class V>
void StructFields(V& v, opc::OPCITEMATTRIBUTES& s) {
    v(s.szAccessPath)(s.szItemID)(s.bActive)(s.hClient)(s.hServer)(s.dwAccessRights);
    v.Blob(s.dwBlobSize, s.pBlob)(s.vtRequestedDataType)(s.vtCanonicalDataType)(s.dwEUType);
    v(s.vEUInfo);
}
// Connections and advise connections carry a sink, which crosses as an object reference: the
// caller's own sink comes back as the caller's object.
template <class V>
void StructFields(V& v, com::CONNECTDATA& s) {
    v(s.pUnk)(s.dwCookie);
}
// formatetc has a codec of its own, so its four fields form a nested list inside one of the 4
// slots here.
template <class V>
void StructFields(V& v, com::STATDATA& s) {
    v(s.formatetc)(s.advf)(s.pAdvSink)(s.dwConnection);
}

// An overload of StructFields is all that a structure needs to get the codec below. Only the
// overload's signature is tested here; a field type without a codec shows up when Put or Get is
// compiled.
template <class T>
concept HasStructFields = requires(FieldCounter& counter, T& s) {
    StructFields(counter, s);
};

template <class T>
struct ValueCodec<T, std::enable_if_t<HasStructFields<T>>> {
    // Counts by visiting a zeroed sample, so the length follows the field list with no number to
    // keep in step by hand.
    static unsigned Count() {
        FieldCounter counter;
        T sample{};
        StructFields(counter, sample);
        return counter.count;
    }
    static void Put(ValueBuilder b, const T& v, Session& session) {
        FieldWriter writer(b.initList(Count()), session);
        // StructFields takes a non-const structure because reading fills it; FieldWriter only
        // reads, so nothing is written through the cast.
        StructFields(writer, const_cast<T&>(v));
    }
    static void Get(ValueReader r, T* v, Session& session) {
        // A wrong length is refused before *v is touched. After that *v starts zeroed, which makes
        // a half-read structure fit to free: if slot 3 of an OPCITEMDEF, bActive, is not an
        // integer, the two strings already read are freed and the remaining fields are still null
        // or 0.
        Require(r.isList() && r.getList().size() == Count());
        *v = T{};
        FieldReader reader(r.getList(), session);
        try {
            StructFields(reader, *v);
        } catch (...) {
            Free(v);
            throw;
        }
    }
    static void Free(T* v) {
        FieldFreer freer;
        StructFields(freer, *v);
    }
};

// A category's description travels as text and is cut to the fixed field on arrival, so an
// overlong one from the peer never overruns it.
template <>
struct ValueCodec<com::CATEGORYINFO> {
    static void Put(ValueBuilder b, const com::CATEGORYINFO& v, Session&) {
        auto fields = b.initList(3);
        fields[0].setData(GuidBytes(v.catid));
        fields[1].setInteger(v.lcid);
        // The description may fill its field without a terminator, so the search for the end stops
        // at the field's size.
        const std::size_t chars = wcsnlen(v.szDescription, com::kCategoryDescriptionChars);
        fields[2].setText(TextOf(Utf8Of(std::wstring_view(v.szDescription, chars))));
    }
    static void Get(ValueReader r, com::CATEGORYINFO* v, Session& session) {
        Require(r.isList() && r.getList().size() == 3);
        const auto fields = r.getList();
        *v = com::CATEGORYINFO{};
        ValueCodec<com::GUID>::Get(fields[0], &v->catid, session);
        ValueCodec<com::LCID>::Get(fields[1], &v->lcid, session);
        Require(fields[2].isText());
        const std::wstring text = WideOf(fields[2].getText());
        // One character is kept back for the terminator, which CATEGORYINFO{} has already put
        // there as zeros: with a field of 128 characters, a text of 200 is cut to 127.
        const std::size_t chars =
            std::min(text.size(), static_cast<std::size_t>(com::kCategoryDescriptionChars - 1));
        std::wmemcpy(v->szDescription, text.data(), chars);
    }
    static void Free(com::CATEGORYINFO*) {}
};

// A format travels by its registered name, since each process numbers names on its own; its
// target device stays behind.
template <>
struct ValueCodec<com::FORMATETC> {
    static void Put(ValueBuilder b, const com::FORMATETC& v, Session&) {
        auto fields = b.initList(4);
        fields[0].setText(TextOf(Utf8Of(com::GetClipboardFormatName(v.cfFormat))));
        fields[1].setInteger(v.dwAspect);
        fields[2].setInteger(v.lindex);
        fields[3].setInteger(v.tymed);
    }
    static void Get(ValueReader r, com::FORMATETC* v, Session&) {
        Require(r.isList() && r.getList().size() == 4);
        auto fields = r.getList();
        Require(fields[0].isText() && fields[1].isInteger() && fields[2].isInteger() &&
                fields[3].isInteger());
        *v = com::FORMATETC{};
        const std::wstring name = WideOf(fields[0].getText());
        // An empty name gives format 0 rather than registering a format with an empty name.
        v->cfFormat = name.empty() ? 0 : com::RegisterClipboardFormat(name);
        v->dwAspect = static_cast<com::DWORD>(fields[1].getInteger());
        v->lindex = static_cast<com::LONG>(fields[2].getInteger());
        v->tymed = static_cast<com::DWORD>(fields[3].getInteger());
    }
    // The target device does not cross, so a stub frees the one its callee handed out.
    static void Free(com::FORMATETC* v) {
        com::CoTaskMemFree(v->ptd);
        v->ptd = nullptr;
    }
};

// Only global-memory media cross (the 1.0 data streams): their bytes travel, and the
// receiver gets a block of its own. Any other medium arrives empty.
template <>
struct ValueCodec<com::STGMEDIUM> {
    static void Put(ValueBuilder b, const com::STGMEDIUM& v, Session&) {
        if (v.tymed != com::TYMED_HGLOBAL || v.hGlobal == nullptr) {
            b.setNull();
            return;
        }
        const std::size_t size = com::GlobalSize(v.hGlobal);
        const auto* bytes = static_cast<const com::BYTE*>(com::GlobalLock(v.hGlobal));
        // setData copies the bytes, so the block can be unlocked right after and stays the
        // caller's.
        b.setData(capnp::Data::Reader(bytes, size));
        com::GlobalUnlock(v.hGlobal);
    }
    static void Get(ValueReader r, com::STGMEDIUM* v, Session&) {
        *v = com::STGMEDIUM{};
        if (r.isNull())
            return;
        Require(r.isData());
        const auto data = r.getData();
        // A block is made even for 0 bytes, so an empty stream stays distinct from the null that
        // stands for no medium.
        com::HGLOBAL block = com::GlobalAlloc(com::GMEM_MOVEABLE, data.size());
        if (block == nullptr)
            throw std::bad_alloc();
        // The block is locked in both branches to match the one GlobalUnlock that follows.
        if (data.size() > 0)
            std::memcpy(com::GlobalLock(block), data.begin(), data.size());
        else
            com::GlobalLock(block);
        com::GlobalUnlock(block);
        v->tymed = com::TYMED_HGLOBAL;
        v->hGlobal = block;
    }
    static void Free(com::STGMEDIUM* v) { com::ReleaseStgMedium(v); }
};

// Arrays: integers and VARIANTs as packed lists, everything else as a list of values.
template <class T>
struct ArrayCodec {
    // FILETIMEs join the integers as 64-bit counts, and a typed list spares a wire::Value for each
    // element. A count of 0 still writes an empty list, not null, because Size accepts nothing but
    // a list.
    static void Put(ValueBuilder b, const T* items, std::size_t count, Session& session) {
        if constexpr (kIsInteger<T>) {
            auto list = b.initIntegers(count);
            for (std::size_t i = 0; i < count; ++i)
                list.set(i, static_cast<std::int64_t>(items[i]));
        } else if constexpr (std::is_same_v<T, com::FILETIME>) {
            auto list = b.initIntegers(count);
            for (std::size_t i = 0; i < count; ++i)
                list.set(i, static_cast<std::int64_t>(com::FileTimeToUInt64(items[i])));
        } else if constexpr (std::is_same_v<T, com::VARIANT>) {
            auto list = b.initVariants(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (com::FAILED(EncodeVariant(items[i], list[i])))
                    list[i].setType(com::VT_EMPTY);
            }
        } else {
            auto list = b.initList(count);
            for (std::size_t i = 0; i < count; ++i)
                ValueCodec<T>::Put(list[i], items[i], session);
        }
    }
    // The number of elements `r` holds (throws WireError when it is no array of T).
    static std::size_t Size(ValueReader r) {
        if constexpr (kIsInteger<T> || std::is_same_v<T, com::FILETIME>) {
            Require(r.isIntegers());
            return r.getIntegers().size();
        } else if constexpr (std::is_same_v<T, com::VARIANT>) {
            Require(r.isVariants());
            return r.getVariants().size();
        } else {
            Require(r.isList());
            return r.getList().size();
        }
    }
    // Fills `count` elements (count == Size(r)); on a throw the filled ones are freed. Each
    // list is taken from the message once: every access counts against its traversal limit.
    static void Get(ValueReader r, T* items, std::size_t count, Session& session) {
        // Size also checks the kind of r, so the list getters below need no check of their own.
        Require(Size(r) == count);
        std::size_t filled = 0;
        try {
            if constexpr (kIsInteger<T> || std::is_same_v<T, com::FILETIME>) {
                const auto list = r.getIntegers();
                // The index moves on only after an element is complete. If element 3 of 5, counted
                // from 0, throws, elements 0 to 2 are freed below and element 3 is left to its own
                // codec; the one for structures, for instance, frees what it had read.
                for (; filled < count; ++filled)
                    items[filled] = FromInteger(list[filled]);
            } else if constexpr (std::is_same_v<T, com::VARIANT>) {
                const auto list = r.getVariants();
                for (; filled < count; ++filled) {
                    const HRESULT hr = DecodeVariant(list[filled], &items[filled]);
                    if (hr == com::E_OUTOFMEMORY)
                        throw std::bad_alloc();
                    Require(com::SUCCEEDED(hr));
                }
            } else {
                const auto list = r.getList();
                for (; filled < count; ++filled)
                    ValueCodec<T>::Get(list[filled], &items[filled], session);
            }
        } catch (...) {
            Free(items, filled);
            throw;
        }
    }
    // Releases what the elements own but not the array itself, which stays with whoever allocated
    // it. A null array is accepted with any count.
    static void Free(T* items, std::size_t count) {
        if (items == nullptr)
            return;
        for (std::size_t i = 0; i < count; ++i)
            ValueCodec<T>::Free(&items[i]);
    }

private:
    // Undoes the conversion to 64 bits made in Put, so that FILETIMEs and plain integers can share
    // one loop in Get.
    static T FromInteger(std::int64_t value) {
        if constexpr (std::is_same_v<T, com::FILETIME>)
            return com::FileTimeFromUInt64(static_cast<std::uint64_t>(value));
        else
            return static_cast<T>(value);
    }
};

}  // namespace torvik::remote::detail
