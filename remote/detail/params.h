// File: remote/detail/params.h
//
// How each parameter of an interface method crosses: one type per kind of parameter, used on
// both sides. A method's descriptor (detail/method.h) lists one of these per C++ parameter,
// in order; argument i travels as value i of the call's arguments, and an out-parameter as
// value i of its results.
//
//   proxy:  Send(value, arg, args, session)       the caller's argument (or "wanted") out
//           Receive(value, arg, args, session)    an out-parameter into the caller's memory
//   stub:   Load(value, storage, storages, session), Pass(storage) -> the callee's argument,
//           Settle(storage, storages, hr) right after the call (only kinds that need it),
//           Store(value, storage, storages, session) an out-parameter back to the caller.
// Storage owns what the stub decoded or the callee returned, and frees it when destroyed.
// `Index` parameters name the argument that holds an array's element count.
//
// Threads: the loop thread; Pass and the call itself run on a worker.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "remote/detail/value_codec.h"

namespace torvik::remote::detail {

// The element count of an array, from the argument (proxy) or storage (stub) that holds it.
template <std::size_t Index, class Tuple>
std::size_t CountArg(const Tuple& args) {
    const auto& count = std::get<Index>(args);
    if constexpr (std::is_pointer_v<std::decay_t<decltype(count)>>)
        return count != nullptr ? static_cast<std::size_t>(*count) : 0;
    else if constexpr (requires { count.value; })
        return static_cast<std::size_t>(count.value);
    else
        return static_cast<std::size_t>(count);
}

// Largest count a stub allocates for out-arrays that the callee fills (enumerators' Next).
inline constexpr std::size_t kMaxFetch = 65536;

// Whether the caller gave room for an out-value: the callee sees a null out-pointer exactly
// when the caller passed one, and answers it as it would in process.
template <class P>
void SendWanted(ValueBuilder b, P* v) {
    if (v == nullptr)
        b.setNull();
    else
        b.setInteger(1);
}

// What an in-parameter does with the results: nothing on either side.
template <class A>
struct InOnly {
    template <class Tuple>
    static void Receive(ValueReader, A, const Tuple&, Session&) {}
    template <class Storage, class Tuple>
    static void Store(ValueBuilder b, Storage&, const Tuple&, Session&) {
        b.setNull();
    }
};

// A number, enumeration or BOOL by value, or a GUID by reference (REFIID, REFCLSID: `A` is
// the argument's own type).
template <class T, class A = T>
struct In : InOnly<A> {
    using Arg = A;
    struct Storage {
        T value{};
    };
    template <class Tuple>
    static void Send(ValueBuilder b, A v, const Tuple&, Session& s) {
        ValueCodec<T>::Put(b, v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session& s) {
        ValueCodec<T>::Get(r, &st.value, s);
    }
    static A Pass(Storage& st) { return st.value; }
};

using InGuid = In<com::GUID, const com::GUID&>;

// A zero-terminated wide string that may be null (LPCWSTR or LPWSTR).
template <class P>
struct InText : InOnly<P> {
    using Arg = P;
    struct Storage {
        std::optional<std::wstring> value;
    };
    template <class Tuple>
    static void Send(ValueBuilder b, P v, const Tuple&, Session&) {
        if (v == nullptr)
            b.setNull();
        else
            b.setText(TextOf(Utf8Of(v)));
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session&) {
        if (r.isNull())
            return;
        Require(r.isText());
        st.value = WideOf(r.getText());
    }
    static P Pass(Storage& st) {
        return st.value ? const_cast<wchar_t*>(st.value->c_str()) : nullptr;
    }
};

// One value passed by a pointer that may be null (LONG*, FORMATETC*, STGMEDIUM* ...).
template <class T>
struct InPtr : InOnly<T*> {
    using Arg = T*;
    struct Storage {
        T value{};
        bool present = false;
        ~Storage() {
            if (present)
                ValueCodec<T>::Free(&value);
        }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T* v, const Tuple&, Session& s) {
        if (v == nullptr)
            b.setNull();
        else
            ValueCodec<T>::Put(b, *v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session& s) {
        if (r.isNull())
            return;
        ValueCodec<T>::Get(r, &st.value, s);
        st.present = true;
    }
    static T* Pass(Storage& st) { return st.present ? &st.value : nullptr; }
};

// An array of the count in argument `CountIndex`, passed by a pointer that may be null.
template <class T, std::size_t CountIndex>
struct InArray : InOnly<T*> {
    using Element = std::remove_const_t<T>;
    using Arg = T*;
    struct Storage {
        std::vector<Element> items;
        bool present = false;
        ~Storage() { ArrayCodec<Element>::Free(items.data(), items.size()); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T* v, const Tuple& args, Session& s) {
        if (v == nullptr)
            b.setNull();
        else
            ArrayCodec<Element>::Put(b, v, CountArg<CountIndex>(args), s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple& storages, Session& s) {
        if (r.isNull())
            return;
        const std::size_t count = CountArg<CountIndex>(storages);
        Require(ArrayCodec<Element>::Size(r) == count);
        std::vector<Element> items(count);
        ArrayCodec<Element>::Get(r, items.data(), count, s);
        st.items = std::move(items);
        st.present = true;
    }
    static T* Pass(Storage& st) { return st.present ? st.items.data() : nullptr; }
};

// An interface pointer in (a sink, a moniker); the receiver gets a proxy.
template <class I>
struct InObject : InOnly<I*> {
    using Arg = I*;
    struct Storage {
        I* value = nullptr;
        ~Storage() { ValueCodec<I*>::Free(&value); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, I* v, const Tuple&, Session& s) {
        ValueCodec<I*>::Put(b, v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session& s) {
        ValueCodec<I*>::Get(r, &st.value, s);
        Require(r.isNull() || st.value != nullptr);
    }
    static I* Pass(Storage& st) { return st.value; }
};

// What the medium kinds below share: a medium for the callee, by a pointer that may be null; only a
// global-memory block crosses (the proxy refuses any other medium before the call), and the stub's
// callee works on a block of its own with the same bytes.
struct MediumIn : InOnly<com::STGMEDIUM*> {
    using Arg = com::STGMEDIUM*;
    struct Storage {
        com::STGMEDIUM value;
        bool present = false;
        bool given = false;  // the callee took the block
        ~Storage() {
            if (!given)
                com::ReleaseStgMedium(&value);
        }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, com::STGMEDIUM* v, const Tuple&, Session& s) {
        if (v == nullptr)
            b.setNull();
        else
            ValueCodec<com::STGMEDIUM>::Put(b, *v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session& s) {
        if (r.isNull())
            return;
        ValueCodec<com::STGMEDIUM>::Get(r, &st.value, s);
        st.present = true;
    }
    static com::STGMEDIUM* Pass(Storage& st) { return st.present ? &st.value : nullptr; }
};

// A medium the callee keeps when the BOOL in argument `ReleaseIndex` is TRUE and the call
// succeeds (SetData): the stub leaves its block to the callee and the proxy releases the
// caller's, as the callee would have in process. Otherwise each side frees its own.
template <std::size_t ReleaseIndex>
struct InMedium : MediumIn {
    template <class Tuple>
    static void Receive(ValueReader, com::STGMEDIUM* v, const Tuple& args, Session&) {
        if (v != nullptr && CountArg<ReleaseIndex>(args) != 0)
            com::ReleaseStgMedium(v);
    }
    // Right after the call, on its worker, so that a call whose answer never goes out still
    // leaves a kept block to the callee.
    template <class Tuple>
    static void Settle(Storage& st, const Tuple& storages, HRESULT result) {
        st.given = st.present && com::SUCCEEDED(result) && CountArg<ReleaseIndex>(storages) != 0;
    }
};

// A global-memory medium the caller provides and the callee fills (GetDataHere): its bytes go
// out, and what the callee wrote comes back into the caller's block, which keeps its handle.
struct InOutMedium : MediumIn {
    template <class Tuple>
    static void Receive(ValueReader r, com::STGMEDIUM* v, const Tuple&, Session&) {
        if (v == nullptr || r.isNull() || v->tymed != com::TYMED_HGLOBAL)
            return;
        Require(r.isData());
        const auto data = r.getData();
        if (com::GlobalSize(v->hGlobal) != data.size() &&
            com::GlobalReAlloc(v->hGlobal, data.size(), 0) == nullptr)
            throw std::bad_alloc();
        if (data.size() == 0)
            return;
        std::memcpy(com::GlobalLock(v->hGlobal), data.begin(), data.size());
        com::GlobalUnlock(v->hGlobal);
    }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple&, Session& s) {
        if (st.present)
            ValueCodec<com::STGMEDIUM>::Put(b, st.value, s);
        else
            b.setNull();
    }
};

// One value returned through a pointer the caller may leave null; the stub passes a pointer
// exactly when the caller did.
template <class T>
struct Out {
    static constexpr bool kReceivedFirst = true;
    using Arg = T*;
    struct Storage {
        T value{};
        bool wanted = false;
        ~Storage() { ValueCodec<T>::Free(&value); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T* v, const Tuple&, Session&) {
        SendWanted(b, v);
    }
    template <class Tuple>
    static void Receive(ValueReader r, T* v, const Tuple&, Session& s) {
        if (v != nullptr && !r.isNull())
            ValueCodec<T>::Get(r, v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session&) {
        st.wanted = !r.isNull();
    }
    static T* Pass(Storage& st) { return st.wanted ? &st.value : nullptr; }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple&, Session& s) {
        if (st.wanted)
            ValueCodec<T>::Put(b, st.value, s);
        else
            b.setNull();
    }
};

// A task-memory array the callee allocates (T**), of the count in argument `CountIndex`
// (an in-count, or an out-count the callee sets).
template <class T, std::size_t CountIndex>
struct OutArray {
    using Arg = T**;
    struct Storage {
        T* items = nullptr;
        std::size_t count = 0;
        ~Storage() {
            ArrayCodec<T>::Free(items, count);
            com::CoTaskMemFree(items);
        }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T** v, const Tuple&, Session&) {
        SendWanted(b, v);
    }
    template <class Tuple>
    static void Receive(ValueReader r, T** v, const Tuple& args, Session& s) {
        if (v == nullptr)
            return;
        *v = nullptr;
        if (r.isNull())
            return;
        const std::size_t count = ArrayCodec<T>::Size(r);
        Require(count == CountArg<CountIndex>(args));
        T* items = com::CoTaskMemAllocArray<T>(count);
        if (items == nullptr)
            throw std::bad_alloc();
        for (std::size_t i = 0; i < count; ++i)
            new (&items[i]) T{};
        try {
            ArrayCodec<T>::Get(r, items, count, s);
        } catch (...) {
            com::CoTaskMemFree(items);
            throw;
        }
        *v = items;
    }
    template <class Tuple>
    static void Load(ValueReader, Storage&, Tuple&, Session&) {}
    static T** Pass(Storage& st) { return &st.items; }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple& storages, Session& s) {
        if (st.items == nullptr) {
            b.setNull();
            return;
        }
        st.count = CountArg<CountIndex>(storages);
        ArrayCodec<T>::Put(b, st.items, st.count, s);
    }
};

// One task-memory structure the callee allocates (OPCSERVERSTATUS**).
template <class T>
struct OutStruct {
    using Arg = T**;
    struct Storage {
        T* value = nullptr;
        ~Storage() {
            if (value != nullptr)
                ValueCodec<T>::Free(value);
            com::CoTaskMemFree(value);
        }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T**, const Tuple&, Session&) {
        b.setInteger(1);
    }
    template <class Tuple>
    static void Receive(ValueReader r, T** v, const Tuple&, Session& s) {
        if (v == nullptr)
            return;
        *v = nullptr;
        if (r.isNull())
            return;
        T* value = com::CoTaskMemAllocArray<T>(1);
        if (value == nullptr)
            throw std::bad_alloc();
        new (value) T{};
        try {
            ValueCodec<T>::Get(r, value, s);
        } catch (...) {
            com::CoTaskMemFree(value);
            throw;
        }
        *v = value;
    }
    template <class Tuple>
    static void Load(ValueReader, Storage&, Tuple&, Session&) {}
    static T** Pass(Storage& st) { return &st.value; }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple&, Session& s) {
        if (st.value == nullptr)
            b.setNull();
        else
            ValueCodec<T>::Put(b, *st.value, s);
    }
};

// An object returned as the interface named by the REFIID in argument `IidIndex`.
template <std::size_t IidIndex>
struct OutObject {
    using Arg = com::IUnknown**;
    struct Storage {
        com::IUnknown* value = nullptr;
        bool wanted = false;
        ~Storage() { ValueCodec<com::IUnknown*>::Free(&value); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, com::IUnknown** v, const Tuple&, Session&) {
        SendWanted(b, v);
    }
    template <class Tuple>
    static void Receive(ValueReader r, com::IUnknown** v, const Tuple& args, Session& s) {
        if (v == nullptr)
            return;
        *v = nullptr;
        if (r.isNull())
            return;
        Require(r.isObject());
        const com::ComPtr<com::IUnknown> proxy = s.Import(r.getObject());
        if (proxy)
            static_cast<void>(
                proxy->QueryInterface(std::get<IidIndex>(args), reinterpret_cast<void**>(v)));
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session&) {
        st.wanted = !r.isNull();
    }
    static com::IUnknown** Pass(Storage& st) { return st.wanted ? &st.value : nullptr; }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple&, Session& s) {
        ValueCodec<com::IUnknown*>::Put(b, st.value, s);
    }
};

// An object returned as interface I (IEnumString**, IConnectionPoint** ...).
template <class I>
struct OutObjectOf {
    using Arg = I**;
    struct Storage {
        I* value = nullptr;
        bool wanted = false;
        ~Storage() { ValueCodec<I*>::Free(&value); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, I** v, const Tuple&, Session&) {
        SendWanted(b, v);
    }
    template <class Tuple>
    static void Receive(ValueReader r, I** v, const Tuple&, Session& s) {
        if (v != nullptr)
            ValueCodec<I*>::Get(r, v, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple&, Session&) {
        st.wanted = !r.isNull();
    }
    static I** Pass(Storage& st) { return st.wanted ? &st.value : nullptr; }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple&, Session& s) {
        ValueCodec<I*>::Put(b, st.value, s);
    }
};

// The caller's array that an enumerator's Next fills: room for the count in `CeltIndex`,
// filled as far as the count in `FetchedIndex` says (or one element on S_OK without it).
template <class T, std::size_t CeltIndex, std::size_t FetchedIndex>
struct OutFetched {
    using Arg = T*;
    struct Storage {
        std::vector<T> items;
        std::size_t filled = 0;
        ~Storage() { ArrayCodec<T>::Free(items.data(), filled); }
    };
    template <class Tuple>
    static void Send(ValueBuilder b, T* v, const Tuple&, Session&) {
        SendWanted(b, v);
    }
    template <class Tuple>
    static void Receive(ValueReader r, T* v, const Tuple& args, Session& s) {
        if (v == nullptr || r.isNull())
            return;
        const std::size_t count = ArrayCodec<T>::Size(r);
        Require(count <= CountArg<CeltIndex>(args));
        ArrayCodec<T>::Get(r, v, count, s);
    }
    template <class Tuple>
    static void Load(ValueReader r, Storage& st, Tuple& storages, Session&) {
        if (r.isNull())
            return;
        const std::size_t celt = CountArg<CeltIndex>(storages);
        Require(celt <= kMaxFetch);
        st.items.resize(celt);
    }
    static T* Pass(Storage& st) { return st.items.empty() ? nullptr : st.items.data(); }
    template <class Tuple>
    static void Store(ValueBuilder b, Storage& st, const Tuple& storages, Session& s) {
        const auto& fetched = std::get<FetchedIndex>(storages);
        st.filled = fetched.wanted ? static_cast<std::size_t>(fetched.value)
                                   : (st.items.size() == 1 ? 1 : 0);
        st.filled = std::min(st.filled, st.items.size());
        ArrayCodec<T>::Put(b, st.items.data(), st.filled, s);
    }
};

}  // namespace torvik::remote::detail
