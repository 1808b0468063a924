// Feeds arbitrary bytes as an argument of a remote call (or a list of them), as a peer could
// send them, to
// every decoder a stub uses: VARIANTs, arrays of the OPC structures and of connection and
// advise records, strings, formats and media. The sanitizers catch reads outside the message and
// leaks; the invariant below catches a decoder that lets through a value the encoder would not send
// again.
#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/variant.h"
#include "remote/detail/value_codec.h"

using namespace torvik;
using namespace torvik::remote;
using namespace torvik::remote::detail;

namespace {

// The limits a connection applies to every message, smaller so that the fuzzer runs fast.
capnp::ReaderOptions Limits() {
    capnp::ReaderOptions options;
    options.traversalLimitInWords = 64 * 1024;
    options.nestingLimit = 32;
    return options;
}

template <class T>
void DecodeArray(ValueReader value, Session& session) {
    try {
        const std::size_t count = ArrayCodec<T>::Size(value);
        std::vector<T> items(count);
        ArrayCodec<T>::Get(value, items.data(), count, session);
        ArrayCodec<T>::Free(items.data(), count);
    } catch (const WireError&) {
    }
}

template <class T>
void DecodeOne(ValueReader value, Session& session) {
    try {
        T item{};
        ValueCodec<T>::Get(value, &item, session);
        ValueCodec<T>::Free(&item);
    } catch (const WireError&) {
    }
}

// A decoded VARIANT must encode again and decode to the same type.
void CheckVariant(wire::Variant::Reader value) {
    com::Variant decoded;
    if (com::FAILED(DecodeVariant(value, &decoded)))
        return;
    capnp::MallocMessageBuilder message;
    auto again = message.initRoot<wire::Variant>();
    if (com::FAILED(EncodeVariant(decoded, again)))
        std::abort();
    com::Variant twice;
    if (com::FAILED(DecodeVariant(again.asReader(), &twice)) || twice.vt != decoded.vt)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RemoteLoop loop;
    static auto session = std::make_shared<Session>(loop, RemoteSettings{}, RemoteLog{});
    std::vector<capnp::word> words(size / sizeof(capnp::word) + 1);
    std::memcpy(words.data(), data, size);
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     capnp::FlatArrayMessageReader reader(
                         kj::arrayPtr(words.data(), size / sizeof(capnp::word)), Limits());
                     // One argument, or the arguments of a call as a list of them.
                     auto root = reader.getRoot<wire::Value>();
                     std::vector<ValueReader> args{root};
                     if (root.isList()) {
                         for (auto value : root.getList())
                             args.push_back(value);
                     }
                     for (auto value : args) {
                         if (value.isVariant())
                             CheckVariant(value.getVariant());
                         DecodeArray<com::VARIANT>(value, *session);
                         DecodeArray<std::uint32_t>(value, *session);
                         DecodeArray<com::FILETIME>(value, *session);
                         DecodeArray<wchar_t*>(value, *session);
                         DecodeArray<opc::OPCITEMDEF>(value, *session);
                         DecodeArray<opc::OPCITEMSTATE>(value, *session);
                         DecodeArray<opc::OPCITEMATTRIBUTES>(value, *session);
                         DecodeArray<com::CONNECTDATA>(value, *session);
                         DecodeArray<com::STATDATA>(value, *session);
                         DecodeOne<opc::OPCSERVERSTATUS>(value, *session);
                         DecodeOne<com::FORMATETC>(value, *session);
                         DecodeOne<com::STGMEDIUM>(value, *session);
                         DecodeOne<com::GUID>(value, *session);
                     }
                 })) {
        static_cast<void>(exception);  // a message Cap'n Proto itself refuses
    }
    return 0;
}
