// File: remote/detail/method.h
//
// A method descriptor names one interface method and how each of its parameters crosses:
//
//   using ServerGetErrorString =
//       Method<0x01, &IOPCServer::GetErrorString, In<HRESULT>, In<LCID>, Out<LPWSTR>>;
//
// From it, Invoke sends a call and waits for the answer (the proxy's method body), Queue
// builds a callback for the queue, and PendingCallOf decodes a call, runs it on a worker and
// encodes its answer (the stub). The number is the method's index within its interface.
#pragma once

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "remote/detail/params.h"
#include "remote/detail/proxy_core.h"

namespace torvik::remote::detail {

template <class Pmf>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
};

// A method of interface `I`, which may have inherited it (IPersistFile::GetClassID).
template <class I, std::uint16_t Index, auto Pmf, class... Params>
struct MethodOf {
    using Traits = MemberTraits<decltype(Pmf)>;
    using Interface = I;
    static constexpr std::uint16_t kIndex = Index;
    static constexpr auto kPmf = Pmf;
    static constexpr unsigned kArgCount = sizeof...(Params);
    using ParamTuple = std::tuple<Params...>;
    static_assert(std::tuple_size_v<typename Traits::Args> == sizeof...(Params),
                  "one parameter kind per argument");
    static_assert(std::is_same_v<std::tuple<typename Params::Arg...>, typename Traits::Args>,
                  "each parameter kind takes the argument's own type");
    using StorageTuple = std::tuple<typename Params::Storage...>;
};

template <std::uint16_t Index, auto Pmf, class... Params>
using Method = MethodOf<typename MemberTraits<decltype(Pmf)>::Class, Index, Pmf, Params...>;

template <class M, std::size_t... I, class Tuple>
void SendArgs(std::index_sequence<I...>, [[maybe_unused]] ArgsBuilder args,
              [[maybe_unused]] const Tuple& values, [[maybe_unused]] Session& s) {
    (std::tuple_element_t<I, typename M::ParamTuple>::Send(args[I], std::get<I>(values), values, s),
     ...);
}

// Single out-values first, since an out-array may take its length from one that follows it
// (IEnumOPCItemAttributes::Next).
template <class M, std::size_t... I, class Tuple>
void ReceiveOuts(std::index_sequence<I...>, OutsReader outs, const Tuple& values, Session& s) {
    [[maybe_unused]] auto receive = [&](auto index, bool first) {
        using P = std::tuple_element_t<decltype(index)::value, typename M::ParamTuple>;
        if (requires { P::kReceivedFirst; } == first)
            P::Receive(outs[index], std::get<decltype(index)::value>(values), values, s);
    };
    (receive(std::integral_constant<std::size_t, I>(), true), ...);
    (receive(std::integral_constant<std::size_t, I>(), false), ...);
}

// Out-pointers that point at pointers (arrays, strings, objects) are nulled when a call
// fails, so the caller never frees what it was not given.
template <class Tuple, std::size_t... I>
void ClearOuts(std::index_sequence<I...>, [[maybe_unused]] const Tuple& values) {
    [[maybe_unused]] auto clear = [](auto arg) {
        using Arg = decltype(arg);
        if constexpr (std::is_pointer_v<Arg> && std::is_pointer_v<std::remove_pointer_t<Arg>>) {
            if (arg != nullptr)
                *arg = nullptr;
        }
    };
    (clear(std::get<I>(values)), ...);
}

// The body of a proxy method: sends the call and waits for it.
template <class M, class Core, class... A>
HRESULT Invoke(Core& core, A... args) {
    const auto values = std::tuple<A...>(args...);
    constexpr auto seq = std::make_index_sequence<sizeof...(A)>();
    const HRESULT hr = core.Call(
        M::Interface::kIid, M::kIndex, M::kArgCount,
        [&](ArgsBuilder b, Session& s) { SendArgs<M>(seq, b, values, s); },
        [&](OutsReader outs, Session& s) { ReceiveOuts<M>(seq, outs, values, s); });
    if (com::FAILED(hr))
        ClearOuts(seq, values);
    return hr;
}

// A callback with its arguments encoded now, for ProxyCore::Post.
template <class M, class... A>
std::unique_ptr<QueuedCall> Queue(Session& session, A... args) {
    const auto values = std::tuple<A...>(args...);
    return std::make_unique<EncodedCall>(
        M::Interface::kIid, M::kIndex, M::kArgCount,
        [&](ArgsBuilder b, Session& s) {
            SendArgs<M>(std::make_index_sequence<sizeof...(A)>(), b, values, s);
        },
        session);
}

// One call of the peer to a local object: decoded on the loop, run on a worker, encoded on
// the loop again.
class PendingCall {
public:
    virtual ~PendingCall() = default;
    // Worker thread.
    virtual void Invoke() = 0;
    // Loop thread; only after Invoke.
    virtual void Encode(capnp::List<wire::Value>::Builder outs, Session& session) = 0;
    HRESULT Result() const { return m_hr; }

protected:
    HRESULT m_hr = com::S_OK;
};

// A parameter kind that settles what its storage owns once the callee has returned.
template <class P, class Storages>
concept SettlesAfterCall = requires(typename P::Storage& st, const Storages& all, HRESULT hr) {
    P::Settle(st, all, hr);
};

template <class M>
class PendingCallOf final : public PendingCall {
public:
    using Interface = typename M::Interface;

    // Throws WireError when the arguments do not fit the method.
    PendingCallOf(com::ComPtr<Interface> target, capnp::List<wire::Value>::Reader args,
                  Session& session)
        : m_target(std::move(target)) {
        Require(args.size() == M::kArgCount);
        Load(std::make_index_sequence<M::kArgCount>(), args, session);
    }

    void Invoke() override {
        m_hr = std::apply(
            [&](auto&... storage) {
                return Call(std::make_index_sequence<M::kArgCount>(), storage...);
            },
            m_storage);
        Settle(std::make_index_sequence<M::kArgCount>());
    }

    void Encode(capnp::List<wire::Value>::Builder outs, Session& session) override {
        Store(std::make_index_sequence<M::kArgCount>(), outs, session);
    }

private:
    template <std::size_t I>
    using Param = std::tuple_element_t<I, typename M::ParamTuple>;

    template <std::size_t... I>
    void Load(std::index_sequence<I...>, [[maybe_unused]] capnp::List<wire::Value>::Reader args,
              [[maybe_unused]] Session& s) {
        (Param<I>::Load(args[I], std::get<I>(m_storage), m_storage, s), ...);
    }
    template <std::size_t... I, class... S>
    HRESULT Call(std::index_sequence<I...>, S&... storage) {
        Interface* target = m_target.Get();
        if constexpr (std::is_void_v<typename M::Traits::Result>) {
            (target->*M::kPmf)(Param<I>::Pass(storage)...);
            return com::S_OK;
        } else {
            return (target->*M::kPmf)(Param<I>::Pass(storage)...);
        }
    }
    template <std::size_t... I>
    void Settle(std::index_sequence<I...>) {
        [[maybe_unused]] auto settle = [this](auto index) {
            using P = Param<decltype(index)::value>;
            if constexpr (SettlesAfterCall<P, typename M::StorageTuple>)
                P::Settle(std::get<decltype(index)::value>(m_storage), m_storage, m_hr);
        };
        (settle(std::integral_constant<std::size_t, I>()), ...);
    }
    template <std::size_t... I>
    void Store(std::index_sequence<I...>, [[maybe_unused]] capnp::List<wire::Value>::Builder outs,
               [[maybe_unused]] Session& s) {
        (Param<I>::Store(outs[I], std::get<I>(m_storage), m_storage, s), ...);
    }

    com::ComPtr<Interface> m_target;
    typename M::StorageTuple m_storage;
};

}  // namespace torvik::remote::detail
