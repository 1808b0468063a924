// File: platform/com/enumerators.h
//
// The standard enumerator interfaces (IEnumString, IEnumUnknown, IEnumGUID) and a ready-made
// implementation of any enumerator over a snapshot vector. Enumerators follow one contract:
// Next(count, out, fetched) copies up to `count` elements into `out` (the caller owns what it
// receives), sets `*fetched` and answers S_OK when exactly `count` came back, S_FALSE when
// fewer did; `fetched` may be null only when `count` is 1. Skip answers S_FALSE when it ran off
// the end. Clone gives an independent enumerator at the same position over the same snapshot.
//
//   ComPtr<IEnumString> names = MakeStringEnumerator({L"Alpha", L"Beta"});
//   LPWSTR name = nullptr;
//   while (names->Next(1, &name, nullptr) == S_OK) { ...; CoTaskMemFree(name); }
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"

namespace torvik::com {

class IEnumString : public IUnknown {
public:
    static constexpr IID kIid{0x00000101, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // Each string returned is allocated with CoTaskMemAlloc; the caller frees it.
    [[nodiscard]] virtual HRESULT Next(ULONG count, LPWSTR* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumString** copy) = 0;

protected:
    ~IEnumString() = default;
};

class IEnumUnknown : public IUnknown {
public:
    static constexpr IID kIid{0x00000100, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // Each pointer returned carries a reference the caller releases.
    [[nodiscard]] virtual HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumUnknown** copy) = 0;

protected:
    ~IEnumUnknown() = default;
};

class IEnumGUID : public IUnknown {
public:
    static constexpr IID kIid{0x0002E000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, GUID* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumGUID** copy) = 0;

protected:
    ~IEnumGUID() = default;
};

// Class ids are enumerated through the same interface.
using IEnumCLSID = IEnumGUID;

inline constexpr const IID& IID_IEnumString = IEnumString::kIid;
inline constexpr const IID& IID_IEnumUnknown = IEnumUnknown::kIid;
inline constexpr const IID& IID_IEnumGUID = IEnumGUID::kIid;
inline constexpr const IID& IID_IEnumCLSID = IEnumGUID::kIid;

// How a VectorEnumerator hands out one element. A policy provides
//   using Stored = ...;  using Out = ...;
//   static HRESULT CopyOut(const Stored& from, Out* to);  // S_OK or E_OUTOFMEMORY
//   static void FreeOut(Out* item);                      // undoes CopyOut after a failure
// Stored elements are immutable and shared between clones. Policies for values, strings and
// interface pointers follow the template.

// A generic enumerator over a shared, immutable snapshot. `Interface` is any IEnumXxx whose
// Next/Skip/Reset/Clone have the standard shape; `Policy` copies elements out. Each enumerator
// has its own position; it is not meant to be used by two threads at the same time (as with
// any enumerator), but clones may be used on different threads.
template <class Interface, class Policy>
class VectorEnumerator final : public Interface, public RefCount {
public:
    using Stored = typename Policy::Stored;
    using Out = typename Policy::Out;

    static ComPtr<Interface> Create(std::vector<Stored> items) {
        auto snapshot = std::make_shared<const std::vector<Stored>>(std::move(items));
        return ComPtr<Interface>::Attach(new VectorEnumerator(std::move(snapshot), 0));
    }

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<Interface>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    [[nodiscard]] HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
        if (fetched != nullptr)
            *fetched = 0;
        if (out == nullptr || (fetched == nullptr && count != 1))
            return E_INVALIDARG;
        ULONG copied = 0;
        for (; copied < count && m_position < m_items->size(); ++copied) {
            const HRESULT hr = Policy::CopyOut((*m_items)[m_position], &out[copied]);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < copied; ++i)
                    Policy::FreeOut(&out[i]);
                m_position -= copied;
                return hr;
            }
            ++m_position;
        }
        if (fetched != nullptr)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }

    [[nodiscard]] HRESULT Skip(ULONG count) override {
        const std::size_t left = m_items->size() - m_position;
        if (count > left) {
            m_position = m_items->size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }

    [[nodiscard]] HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }

    [[nodiscard]] HRESULT Clone(Interface** copy) override {
        if (copy == nullptr)
            return E_POINTER;
        *copy = new (std::nothrow) VectorEnumerator(m_items, m_position);
        return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    VectorEnumerator(std::shared_ptr<const std::vector<Stored>> items, std::size_t position)
        : m_items(std::move(items)), m_position(position) {}

    std::shared_ptr<const std::vector<Stored>> m_items;
    std::size_t m_position;
};

// Copies a trivially copyable element (GUID, FORMATETC without a target device, ...).
template <class T>
struct CopyValueOf {
    using Stored = T;
    using Out = T;
    static HRESULT CopyOut(const T& from, T* to) {
        *to = from;
        return S_OK;
    }
    static void FreeOut(T*) {}
};

// Hands out a task-memory copy of each string.
struct CopyStringPolicy {
    using Stored = std::wstring;
    using Out = LPWSTR;
    static HRESULT CopyOut(const std::wstring& from, LPWSTR* to) {
        *to = CoTaskMemStrDup(from);
        return *to != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static void FreeOut(LPWSTR* item) {
        CoTaskMemFree(*item);
        *item = nullptr;
    }
};

// Hands out an AddRef'ed pointer of an interface kept in the snapshot.
template <class T>
struct CopyComPtrPolicy {
    using Stored = ComPtr<T>;
    using Out = T*;
    static HRESULT CopyOut(const ComPtr<T>& from, T** to) {
        *to = from.Get();
        if (*to != nullptr)
            (*to)->AddRef();
        return S_OK;
    }
    static void FreeOut(T** item) {
        if (*item != nullptr)
            (*item)->Release();
        *item = nullptr;
    }
};

using StringEnumerator = VectorEnumerator<IEnumString, CopyStringPolicy>;
using UnknownEnumerator = VectorEnumerator<IEnumUnknown, CopyComPtrPolicy<IUnknown>>;
using GuidEnumerator = VectorEnumerator<IEnumGUID, CopyValueOf<GUID>>;

inline ComPtr<IEnumString> MakeStringEnumerator(std::vector<std::wstring> items) {
    return StringEnumerator::Create(std::move(items));
}
inline ComPtr<IEnumUnknown> MakeUnknownEnumerator(std::vector<ComPtr<IUnknown>> items) {
    return UnknownEnumerator::Create(std::move(items));
}
inline ComPtr<IEnumGUID> MakeGuidEnumerator(std::vector<GUID> items) {
    return GuidEnumerator::Create(std::move(items));
}

}  // namespace torvik::com
