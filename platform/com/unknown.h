// File: platform/com/unknown.h
//
// IUnknown, the root of every object interface, with the rules the component object model
// gives it: QueryInterface hands out an AddRef'ed pointer or E_NOINTERFACE and nulls the
// output; the last Release destroys the object. Every interface declares its published IID
// as `static constexpr IID kIid`, which `IidOf<T>()` and `ComPtr::As` use.
//
//   ComPtr<IOPCServer> server;
//   HRESULT hr = unknown.As(&server);   // QueryInterface(IOPCServer::kIid, ...)
#pragma once

#include <atomic>
#include <tuple>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace torvik::com {

class IUnknown {
public:
    static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};

inline constexpr const IID& IID_IUnknown = IUnknown::kIid;

template <class T>
constexpr const IID& IidOf() {
    return T::kIid;
}

// Owns one reference to a COM-style object. Copying AddRefs, destruction Releases.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on `p` (as assignment from a raw pointer does in COM smart pointers).
    explicit ComPtr(T* p) : m_ptr(p) {
        if (m_ptr)
            m_ptr->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_ptr) {}
    ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Wraps a pointer whose reference the caller already owns (an out-parameter result).
    static ComPtr Attach(T* p) {
        ComPtr result;
        result.m_ptr = p;
        return result;
    }
    // Gives up ownership without Release.
    T* Detach() { return std::exchange(m_ptr, nullptr); }

    void Reset() {
        if (T* p = std::exchange(m_ptr, nullptr))
            p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Releases what is held and returns the slot for an out-parameter.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &m_ptr;
    }
    void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    // QueryInterface for U's IID into `out`.
    template <class U>
    [[nodiscard]] HRESULT As(ComPtr<U>* out) const {
        if (!m_ptr)
            return E_POINTER;
        return m_ptr->QueryInterface(IidOf<U>(), out->ReleaseAndGetVoidAddress());
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// Thread-safe reference count for objects that implement one or more interfaces.
// Derive from it beside the interfaces and forward AddRef/Release to it:
//
//   class Foo final : public IFoo, public RefCount {
//   public:
//       ULONG AddRef() override { return AddRefImpl(); }
//       ULONG Release() override { return ReleaseImpl(this); }
//   };
class RefCount {
protected:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

    ULONG AddRefImpl() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

    template <class Self>
    ULONG ReleaseImpl(Self* self) {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete self;
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};  // the creator holds the first reference
};

// Answers QueryInterface for IUnknown and the interfaces listed, in order, by static_cast
// from `self`. Use inside a QueryInterface override:
//   return QueryInterfaceAmong<IFoo, IBar>(this, iid, object);
template <class... Interfaces, class Self>
HRESULT QueryInterfaceAmong(Self* self, REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(static_cast<First*>(self));
    } else {
        ((iid == IidOf<Interfaces>() && *object == nullptr
              ? (void)(*object = static_cast<Interfaces*>(self))
              : (void)0),
         ...);
    }
    if (*object == nullptr)
        return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<First*>(self))->AddRef();
    return S_OK;
}

}  // namespace torvik::com
