// Proxies and method descriptors of the group object's interfaces and of the client's sinks
// (IOPCDataCallback, IAdviseSink, IOPCShutdown). Sink methods do not wait for the client:
// they are queued on the proxy, and data changes of one group that pile up while the client
// is busy are merged into one, the newest value of each item winning.
#include <unordered_map>

#include "platform/com/data_object.h"
#include "platform/opc/opc_group_interfaces.h"
#include "platform/opc/opc_server_interfaces.h"
#include "remote/detail/interface_table.h"

namespace torvik::remote::detail {
namespace {

using namespace com;
using namespace opc;

// IOPCGroupStateMgt
using GsGetState = Method<0, &IOPCGroupStateMgt::GetState, Out<DWORD>, Out<BOOL>, Out<LPWSTR>,
                          Out<LONG>, Out<float>, Out<DWORD>, Out<OPCHANDLE>, Out<OPCHANDLE>>;
using GsSetState = Method<1, &IOPCGroupStateMgt::SetState, InPtr<DWORD>, Out<DWORD>, InPtr<BOOL>,
                          InPtr<LONG>, InPtr<float>, InPtr<DWORD>, InPtr<OPCHANDLE>>;
using GsSetName = Method<2, &IOPCGroupStateMgt::SetName, InText<LPCWSTR>>;
using GsClone = Method<3, &IOPCGroupStateMgt::CloneGroup, InText<LPCWSTR>, InGuid, OutObject<1>>;

// Every method follows one pattern: the descriptor names the method's index and the direction of
// each argument, and Invoke uses it to make the call through the shared core. The arguments must
// be passed in the order of the interface, since descriptor and call are matched by position.
class GroupStateProxy final : public TearOff<IOPCGroupStateMgt> {
public:
    using TearOff::TearOff;
    HRESULT GetState(DWORD* a, BOOL* b, LPWSTR* c, LONG* d, float* e, DWORD* f, OPCHANDLE* g,
                     OPCHANDLE* h) override {
        return Invoke<GsGetState>(Core(), a, b, c, d, e, f, g, h);
    }
    // The second argument, the rate actually granted, is the only output and sits between the
    // inputs. The descriptor mirrors this with Out in second place.
    HRESULT SetState(DWORD* a, DWORD* b, BOOL* c, LONG* d, float* e, DWORD* f,
                     OPCHANDLE* g) override {
        return Invoke<GsSetState>(Core(), a, b, c, d, e, f, g);
    }
    HRESULT SetName(LPCWSTR a) override { return Invoke<GsSetName>(Core(), a); }
    // The descriptor's OutObject<1> points at argument 1, the interface ID, which tells what type
    // of pointer the caller expects in the last argument.
    HRESULT CloneGroup(LPCWSTR a, REFIID b, IUnknown** c) override {
        return Invoke<GsClone>(Core(), a, b, c);
    }
};

// IOPCPublicGroupStateMgt
using PgGetState = Method<0, &IOPCPublicGroupStateMgt::GetState, Out<BOOL>>;
using PgMoveToPublic = Method<1, &IOPCPublicGroupStateMgt::MoveToPublic>;

// GetState shares its name with the method of IOPCGroupStateMgt, so each descriptor names the
// member through its own interface.
class PublicStateProxy final : public TearOff<IOPCPublicGroupStateMgt> {
public:
    using TearOff::TearOff;
    HRESULT GetState(BOOL* a) override { return Invoke<PgGetState>(Core(), a); }
    HRESULT MoveToPublic() override { return Invoke<PgMoveToPublic>(Core()); }
};

// IOPCItemMgt
using ImAdd = Method<0, &IOPCItemMgt::AddItems, In<DWORD>, InArray<OPCITEMDEF, 0>,
                     OutArray<OPCITEMRESULT, 0>, OutArray<HRESULT, 0>>;
using ImValidate = Method<1, &IOPCItemMgt::ValidateItems, In<DWORD>, InArray<OPCITEMDEF, 0>,
                          In<BOOL>, OutArray<OPCITEMRESULT, 0>, OutArray<HRESULT, 0>>;
using ImRemove =
    Method<2, &IOPCItemMgt::RemoveItems, In<DWORD>, InArray<OPCHANDLE, 0>, OutArray<HRESULT, 0>>;
using ImActive = Method<3, &IOPCItemMgt::SetActiveState, In<DWORD>, InArray<OPCHANDLE, 0>, In<BOOL>,
                        OutArray<HRESULT, 0>>;
using ImClientHandles = Method<4, &IOPCItemMgt::SetClientHandles, In<DWORD>, InArray<OPCHANDLE, 0>,
                               InArray<OPCHANDLE, 0>, OutArray<HRESULT, 0>>;
using ImDatatypes = Method<5, &IOPCItemMgt::SetDatatypes, In<DWORD>, InArray<OPCHANDLE, 0>,
                           InArray<VARTYPE, 0>, OutArray<HRESULT, 0>>;
using ImEnumerator = Method<6, &IOPCItemMgt::CreateEnumerator, InGuid, OutObject<0>>;

// The number in InArray and OutArray is the position of the argument that holds the element count.
// In this interface it is 0 throughout: with a count of 3, AddItems reads three definitions and
// returns three results and three error codes.
class ItemMgtProxy final : public TearOff<IOPCItemMgt> {
public:
    using TearOff::TearOff;
    HRESULT AddItems(DWORD a, OPCITEMDEF* b, OPCITEMRESULT** c, HRESULT** d) override {
        return Invoke<ImAdd>(Core(), a, b, c, d);
    }
    // The flag between the arrays does not disturb the count position, because the descriptor
    // refers to argument 0 and not to a neighbour.
    HRESULT ValidateItems(DWORD a, OPCITEMDEF* b, BOOL c, OPCITEMRESULT** d, HRESULT** e) override {
        return Invoke<ImValidate>(Core(), a, b, c, d, e);
    }
    HRESULT RemoveItems(DWORD a, OPCHANDLE* b, HRESULT** c) override {
        return Invoke<ImRemove>(Core(), a, b, c);
    }
    HRESULT SetActiveState(DWORD a, OPCHANDLE* b, BOOL c, HRESULT** d) override {
        return Invoke<ImActive>(Core(), a, b, c, d);
    }
    // Both input arrays are measured by the same count, so each must hold at least that many
    // entries; entry i of the second belongs to handle i of the first.
    HRESULT SetClientHandles(DWORD a, OPCHANDLE* b, OPCHANDLE* c, HRESULT** d) override {
        return Invoke<ImClientHandles>(Core(), a, b, c, d);
    }
    HRESULT SetDatatypes(DWORD a, OPCHANDLE* b, VARTYPE* c, HRESULT** d) override {
        return Invoke<ImDatatypes>(Core(), a, b, c, d);
    }
    HRESULT CreateEnumerator(REFIID a, IUnknown** b) override {
        return Invoke<ImEnumerator>(Core(), a, b);
    }
};

// IEnumOPCItemAttributes: Next hands out a task-memory array, unlike the other enumerators.
using IaNext =
    Method<0, &IEnumOPCItemAttributes::Next, In<ULONG>, OutArray<OPCITEMATTRIBUTES, 2>, Out<ULONG>>;
using IaSkip = Method<1, &IEnumOPCItemAttributes::Skip, In<ULONG>>;
using IaReset = Method<2, &IEnumOPCItemAttributes::Reset>;
using IaClone = Method<3, &IEnumOPCItemAttributes::Clone, OutObjectOf<IEnumOPCItemAttributes>>;

// The array handed out by Next is sized by argument 2, the number fetched, and not by the number
// asked for. If the caller asks for 10 and 3 are left, the array has 3 elements.
class ItemAttributesProxy final : public TearOff<IEnumOPCItemAttributes> {
public:
    using TearOff::TearOff;
    HRESULT Next(ULONG a, OPCITEMATTRIBUTES** b, ULONG* c) override {
        return Invoke<IaNext>(Core(), a, b, c);
    }
    HRESULT Skip(ULONG a) override { return Invoke<IaSkip>(Core(), a); }
    HRESULT Reset() override { return Invoke<IaReset>(Core()); }
    HRESULT Clone(IEnumOPCItemAttributes** a) override { return Invoke<IaClone>(Core(), a); }
};

// IOPCSyncIO
using SyRead = Method<0, &IOPCSyncIO::Read, In<OPCDATASOURCE>, In<DWORD>, InArray<OPCHANDLE, 1>,
                      OutArray<OPCITEMSTATE, 1>, OutArray<HRESULT, 1>>;
using SyWrite = Method<1, &IOPCSyncIO::Write, In<DWORD>, InArray<OPCHANDLE, 0>, InArray<VARIANT, 0>,
                       OutArray<HRESULT, 0>>;

// The count moves between the two methods: Read takes the data source first, so its arrays refer
// to argument 1, while those of Write refer to argument 0. An index copied from one to the other
// would take the wrong argument as the length.
class SyncIOProxy final : public TearOff<IOPCSyncIO> {
public:
    using TearOff::TearOff;
    HRESULT Read(OPCDATASOURCE a, DWORD b, OPCHANDLE* c, OPCITEMSTATE** d, HRESULT** e) override {
        return Invoke<SyRead>(Core(), a, b, c, d, e);
    }
    HRESULT Write(DWORD a, OPCHANDLE* b, VARIANT* c, HRESULT** d) override {
        return Invoke<SyWrite>(Core(), a, b, c, d);
    }
};

// IOPCAsyncIO
using A1Read = Method<0, &IOPCAsyncIO::Read, In<DWORD>, In<OPCDATASOURCE>, In<DWORD>,
                      InArray<OPCHANDLE, 2>, Out<DWORD>, OutArray<HRESULT, 2>>;
using A1Write = Method<1, &IOPCAsyncIO::Write, In<DWORD>, In<DWORD>, InArray<OPCHANDLE, 1>,
                       InArray<VARIANT, 1>, Out<DWORD>, OutArray<HRESULT, 1>>;
using A1Refresh = Method<2, &IOPCAsyncIO::Refresh, In<DWORD>, In<OPCDATASOURCE>, Out<DWORD>>;
using A1Cancel = Method<3, &IOPCAsyncIO::Cancel, In<DWORD>>;

// Read and Write start with a connection number, which pushes the count to position 2 in Read,
// behind the data source, and to position 1 in Write. The call itself returns only a transaction
// number and the error codes per item; values come later through the advise sink.
class AsyncIOProxy final : public TearOff<IOPCAsyncIO> {
public:
    using TearOff::TearOff;
    HRESULT Read(DWORD a, OPCDATASOURCE b, DWORD c, OPCHANDLE* d, DWORD* e, HRESULT** f) override {
        return Invoke<A1Read>(Core(), a, b, c, d, e, f);
    }
    HRESULT Write(DWORD a, DWORD b, OPCHANDLE* c, VARIANT* d, DWORD* e, HRESULT** f) override {
        return Invoke<A1Write>(Core(), a, b, c, d, e, f);
    }
    HRESULT Refresh(DWORD a, OPCDATASOURCE b, DWORD* c) override {
        return Invoke<A1Refresh>(Core(), a, b, c);
    }
    HRESULT Cancel(DWORD a) override { return Invoke<A1Cancel>(Core(), a); }
};

// IOPCAsyncIO2
using A2Read = Method<0, &IOPCAsyncIO2::Read, In<DWORD>, InArray<OPCHANDLE, 0>, In<DWORD>,
                      Out<DWORD>, OutArray<HRESULT, 0>>;
using A2Write = Method<1, &IOPCAsyncIO2::Write, In<DWORD>, InArray<OPCHANDLE, 0>,
                       InArray<VARIANT, 0>, In<DWORD>, Out<DWORD>, OutArray<HRESULT, 0>>;
using A2Refresh = Method<2, &IOPCAsyncIO2::Refresh2, In<OPCDATASOURCE>, In<DWORD>, Out<DWORD>>;
using A2Cancel = Method<3, &IOPCAsyncIO2::Cancel2, In<DWORD>>;
using A2SetEnable = Method<4, &IOPCAsyncIO2::SetEnable, In<BOOL>>;
using A2GetEnable = Method<5, &IOPCAsyncIO2::GetEnable, Out<BOOL>>;

// Here the count comes first and the caller's transaction number follows the arrays. The DWORD
// output is the number that Cancel2 takes, and the outcome of an accepted request arrives later
// through IOPCDataCallback.
class AsyncIO2Proxy final : public TearOff<IOPCAsyncIO2> {
public:
    using TearOff::TearOff;
    HRESULT Read(DWORD a, OPCHANDLE* b, DWORD c, DWORD* d, HRESULT** e) override {
        return Invoke<A2Read>(Core(), a, b, c, d, e);
    }
    HRESULT Write(DWORD a, OPCHANDLE* b, VARIANT* c, DWORD d, DWORD* e, HRESULT** f) override {
        return Invoke<A2Write>(Core(), a, b, c, d, e, f);
    }
    HRESULT Refresh2(OPCDATASOURCE a, DWORD b, DWORD* c) override {
        return Invoke<A2Refresh>(Core(), a, b, c);
    }
    HRESULT Cancel2(DWORD a) override { return Invoke<A2Cancel>(Core(), a); }
    HRESULT SetEnable(BOOL a) override { return Invoke<A2SetEnable>(Core(), a); }
    HRESULT GetEnable(BOOL* a) override { return Invoke<A2GetEnable>(Core(), a); }
};

// IDataObject. Only global-memory media cross (the 1.0 data streams); a format's target
// device does not.
using DoGetData = Method<0, &IDataObject::GetData, InPtr<FORMATETC>, Out<STGMEDIUM>>;
using DoGetDataHere = Method<1, &IDataObject::GetDataHere, InPtr<FORMATETC>, InOutMedium>;
using DoQueryGetData = Method<2, &IDataObject::QueryGetData, InPtr<FORMATETC>>;
using DoCanonical =
    Method<3, &IDataObject::GetCanonicalFormatEtc, InPtr<FORMATETC>, Out<FORMATETC>>;
using DoSetData = Method<4, &IDataObject::SetData, InPtr<FORMATETC>, InMedium<2>, In<BOOL>>;
using DoEnumFormats =
    Method<5, &IDataObject::EnumFormatEtc, In<DWORD>, OutObjectOf<IEnumFORMATETC>>;
using DoAdvise = Method<6, &IDataObject::DAdvise, InPtr<FORMATETC>, In<DWORD>,
                        InObject<IAdviseSink>, Out<DWORD>>;
using DoUnadvise = Method<7, &IDataObject::DUnadvise, In<DWORD>>;
using DoEnumAdvise = Method<8, &IDataObject::EnumDAdvise, OutObjectOf<IEnumSTATDATA>>;

// A medium the caller hands over crosses only as a global-memory block.
bool CrossesAsGiven(const STGMEDIUM* medium) {
    return medium == nullptr || (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr);
}

class DataObjectProxy final : public TearOff<IDataObject> {
public:
    using TearOff::TearOff;
    HRESULT GetData(FORMATETC* a, STGMEDIUM* b) override { return Invoke<DoGetData>(Core(), a, b); }
    HRESULT GetDataHere(FORMATETC* a, STGMEDIUM* b) override {
        return CrossesAsGiven(b) ? Invoke<DoGetDataHere>(Core(), a, b) : DV_E_TYMED;
    }
    HRESULT QueryGetData(FORMATETC* a) override { return Invoke<DoQueryGetData>(Core(), a); }
    HRESULT GetCanonicalFormatEtc(FORMATETC* a, FORMATETC* b) override {
        return Invoke<DoCanonical>(Core(), a, b);
    }
    HRESULT SetData(FORMATETC* a, STGMEDIUM* b, BOOL c) override {
        return CrossesAsGiven(b) ? Invoke<DoSetData>(Core(), a, b, c) : DV_E_TYMED;
    }
    HRESULT EnumFormatEtc(DWORD a, IEnumFORMATETC** b) override {
        return Invoke<DoEnumFormats>(Core(), a, b);
    }
    HRESULT DAdvise(FORMATETC* a, DWORD b, IAdviseSink* c, DWORD* d) override {
        return Invoke<DoAdvise>(Core(), a, b, c, d);
    }
    HRESULT DUnadvise(DWORD a) override { return Invoke<DoUnadvise>(Core(), a); }
    HRESULT EnumDAdvise(IEnumSTATDATA** a) override { return Invoke<DoEnumAdvise>(Core(), a); }
};

// IAdviseSink: the 1.0 data streams, queued.
using AsDataChange = Method<0, &IAdviseSink::OnDataChange, InPtr<FORMATETC>, InPtr<STGMEDIUM>>;
using AsViewChange = Method<1, &IAdviseSink::OnViewChange, In<DWORD>, In<LONG>>;
using AsRename = Method<2, &IAdviseSink::OnRename, InObject<IUnknown>>;
using AsSave = Method<3, &IAdviseSink::OnSave>;
using AsClose = Method<4, &IAdviseSink::OnClose>;

// Each notification becomes a queued call of its own and goes through Send. The merging of data
// changes is built for IOPCDataCallback only, so the streams of this interface are not combined
// here.
class AdviseSinkProxy final : public TearOff<IAdviseSink> {
public:
    using TearOff::TearOff;
    void OnDataChange(FORMATETC* a, STGMEDIUM* b) override {
        Send(Queue<AsDataChange>(Core().GetSession(), a, b));
    }
    void OnViewChange(DWORD a, LONG b) override {
        Send(Queue<AsViewChange>(Core().GetSession(), a, b));
    }
    // A moniker is not passed on: no OPC server names one.
    void OnRename(IUnknown*) override {
        // The cast gives the null a pointer type; a bare nullptr would be deduced as nullptr_t and
        // not as the argument type the descriptor expects.
        Send(Queue<AsRename>(Core().GetSession(), static_cast<IUnknown*>(nullptr)));
    }
    void OnSave() override { Send(Queue<AsSave>(Core().GetSession())); }
    void OnClose() override { Send(Queue<AsClose>(Core().GetSession())); }

private:
    // These methods return void, so there is no way to tell the server that a call could not be
    // queued, and the result of Post is deliberately dropped.
    void Send(std::unique_ptr<QueuedCall> call) { static_cast<void>(Core().Post(std::move(call))); }
};

// IOPCShutdown: queued, so a server that stops never waits for its clients.
using SdRequest = Method<0, &IOPCShutdown::ShutdownRequest, InText<LPCWSTR>>;

class ShutdownProxy final : public TearOff<IOPCShutdown> {
public:
    using TearOff::TearOff;
    // The result says how the queueing went, not how the client answered, because the method
    // returns before the client has seen the request.
    HRESULT ShutdownRequest(LPCWSTR a) override {
        return Core().Post(Queue<SdRequest>(Core().GetSession(), a));
    }
};

// IOPCDataCallback
using DcDataChange =
    Method<0, &IOPCDataCallback::OnDataChange, In<DWORD>, In<OPCHANDLE>, In<HRESULT>, In<HRESULT>,
           In<DWORD>, InArray<OPCHANDLE, 4>, InArray<VARIANT, 4>, InArray<WORD, 4>,
           InArray<FILETIME, 4>, InArray<HRESULT, 4>>;
using DcReadComplete =
    Method<1, &IOPCDataCallback::OnReadComplete, In<DWORD>, In<OPCHANDLE>, In<HRESULT>, In<HRESULT>,
           In<DWORD>, InArray<OPCHANDLE, 4>, InArray<VARIANT, 4>, InArray<WORD, 4>,
           InArray<FILETIME, 4>, InArray<HRESULT, 4>>;
using DcWriteComplete = Method<2, &IOPCDataCallback::OnWriteComplete, In<DWORD>, In<OPCHANDLE>,
                               In<HRESULT>, In<DWORD>, InArray<OPCHANDLE, 3>, InArray<HRESULT, 3>>;
using DcCancelComplete = Method<3, &IOPCDataCallback::OnCancelComplete, In<DWORD>, In<OPCHANDLE>>;

// Cuts out the two bits that give the main quality; the lower bits are detail that does not matter
// here. For example, 0xD8 & 0xC0 is 0xC0 and counts as good, while 0x40 and 0x1C do not.
constexpr WORD kQualityMask = 0xC0;
constexpr WORD kQualityGood = 0xC0;

// An ordinary data change (transaction 0) of one group, kept as values so that a later one
// can be merged into it while it waits.
class QueuedDataChange final : public QueuedCall {
public:
    // Copies the entries out of the server's arrays, which need not live longer than the callback.
    // Going through Add means that a handle listed twice in one change is also reduced to its last
    // value. All five pointers must be valid when count is above zero, and the proxy checks them
    // before it chooses this class.
    QueuedDataChange(OPCHANDLE group, DWORD count, const OPCHANDLE* handles, const VARIANT* values,
                     const WORD* qualities, const FILETIME* times, const HRESULT* errors)
        : m_group(group) {
        Add(count, handles, values, qualities, times, errors);
    }

    // Builds the request from the entries as they stand now, including all that was merged in
    // while the call waited. The state is only read, not used up.
    void Fill(wire::Object::CallParams::Builder request, Session& session) override {
        // The two summary codes are worked out afresh, since those the server passed described a
        // single change and would be wrong after a merge. With qualities 0xC0 and 0x40 and no
        // errors, the quality code becomes S_FALSE and the error code stays S_OK. A change without
        // items gives S_OK for both.
        HRESULT masterQuality = S_OK;
        HRESULT masterError = S_OK;
        for (std::size_t i = 0; i < m_handles.size(); ++i) {
            if ((m_qualities[i] & kQualityMask) != kQualityGood)
                masterQuality = S_FALSE;
            if (m_errors[i] != S_OK)
                masterError = S_FALSE;
        }
        request.setIid(GuidBytes(IOPCDataCallback::kIid));
        request.setMethod(DcDataChange::kIndex);
        auto count = static_cast<DWORD>(m_handles.size());
        // The tuple must hold the ten arguments of OnDataChange in their exact order, because
        // SendArgs pairs them with the descriptor by index. The pointers refer to this object's
        // vectors, which stay untouched until the arguments are written. The leading 0 is the
        // transaction number that marks an ordinary change.
        const auto values =
            std::make_tuple(DWORD{0}, m_group, masterQuality, masterError, count, m_handles.data(),
                            static_cast<VARIANT*>(m_values.data()), m_qualities.data(),
                            m_times.data(), m_errors.data());
        SendArgs<DcDataChange>(std::make_index_sequence<DcDataChange::kArgCount>(),
                               request.initArgs(DcDataChange::kArgCount), values, session);
    }

    // Must be called on the earlier call with the later one as argument, because the argument's
    // values win. False means that nothing was changed and both calls are still needed; true means
    // that the later one has been absorbed and need not be sent.
    bool Merge(QueuedCall& later) override {
        auto* change = dynamic_cast<QueuedDataChange*>(&later);
        // The cast gives null for any other kind of queued call, such as a read completion, so
        // those are left as they are. Changes of different groups stay apart because item handles
        // are only compared within one group.
        if (change == nullptr || change->m_group != m_group)
            return false;
        Add(static_cast<DWORD>(change->m_handles.size()), change->m_handles.data(),
            change->m_values.data(), change->m_qualities.data(), change->m_times.data(),
            change->m_errors.data());
        return true;
    }

private:
    // Adds new items at the end and overwrites known ones where they stand. Merging handles 8 and
    // 9 into 7 and 8 gives the order 7, 8, 9, with the newer value for 8. The size of a waiting
    // change is thus bounded by the number of different items, not by the number of updates.
    void Add(DWORD count, const OPCHANDLE* handles, const VARIANT* values, const WORD* qualities,
             const FILETIME* times, const HRESULT* errors) {
        for (DWORD i = 0; i < count; ++i) {
            // The map stores the position the item is about to take, so the lookup must come
            // before the push_back calls: the current size is the next free index. For a known
            // handle try_emplace changes nothing and slot gives the existing position.
            const auto [slot, added] = m_index.try_emplace(handles[i], m_handles.size());
            if (added) {
                m_handles.push_back(handles[i]);
                m_values.emplace_back(values[i]);
                m_qualities.push_back(qualities[i]);
                m_times.push_back(times[i]);
                m_errors.push_back(errors[i]);
            } else {
                // Value, quality, time and error are replaced together, so an entry never mixes
                // the parts of two updates. The handle needs no update, since it is the key that
                // matched.
                m_values[slot->second] = Variant(values[i]);
                m_qualities[slot->second] = qualities[i];
                m_times[slot->second] = times[i];
                m_errors[slot->second] = errors[i];
            }
        }
    }

    // The client's handle for the group, fixed for the life of the call; Merge compares it to
    // decide what belongs together.
    const OPCHANDLE m_group;
    // Maps an item's handle to its position in the five vectors below. These run in parallel: they
    // have equal lengths, and entry i of each describes the same item. Only Add changes them, and
    // anything that removed or reordered entries would have to update the map too.
    std::unordered_map<OPCHANDLE, std::size_t> m_index;
    std::vector<OPCHANDLE> m_handles;
    std::vector<Variant> m_values;
    std::vector<WORD> m_qualities;
    std::vector<FILETIME> m_times;
    std::vector<HRESULT> m_errors;
};

// Fill passes the vector's data as a plain VARIANT pointer, and the receiver steps through it by
// sizeof(VARIANT). An extra member in Variant would shift every element after the first, so such a
// change is stopped at compile time.
static_assert(sizeof(Variant) == sizeof(VARIANT), "a vector of Variant is an array of VARIANT");

// Posts every callback and returns the result of the posting, so the server learns nothing of what
// the client returned.
class DataCallbackProxy final : public TearOff<IOPCDataCallback> {
public:
    using TearOff::TearOff;
    HRESULT OnDataChange(DWORD a, OPCHANDLE b, HRESULT c, HRESULT d, DWORD e, OPCHANDLE* f,
                         VARIANT* g, WORD* h, FILETIME* i, HRESULT* j) override {
        // Only transaction 0 may be merged. Any other number identifies the answer to one
        // particular request, so that change is sent as it came, with its number and summary
        // codes. A change with a missing array also takes the plain path, since QueuedDataChange
        // reads all five arrays.
        if (a == 0 && f != nullptr && g != nullptr && h != nullptr && i != nullptr && j != nullptr)
            return Core().Post(std::make_unique<QueuedDataChange>(b, e, f, g, h, i, j));
        return Core().Post(Queue<DcDataChange>(Core().GetSession(), a, b, c, d, e, f, g, h, i, j));
    }
    // A completion belongs to one transaction that the client is waiting for, so it is queued as a
    // plain call and keeps the summary codes the server gave.
    HRESULT OnReadComplete(DWORD a, OPCHANDLE b, HRESULT c, HRESULT d, DWORD e, OPCHANDLE* f,
                           VARIANT* g, WORD* h, FILETIME* i, HRESULT* j) override {
        return Core().Post(
            Queue<DcReadComplete>(Core().GetSession(), a, b, c, d, e, f, g, h, i, j));
    }
    // The count is argument 3 here and not 4 as in the other two callbacks with arrays, because
    // this one has a single summary code.
    HRESULT OnWriteComplete(DWORD a, OPCHANDLE b, HRESULT c, DWORD d, OPCHANDLE* e,
                            HRESULT* f) override {
        return Core().Post(Queue<DcWriteComplete>(Core().GetSession(), a, b, c, d, e, f));
    }
    HRESULT OnCancelComplete(DWORD a, OPCHANDLE b) override {
        return Core().Post(Queue<DcCancelComplete>(Core().GetSession(), a, b));
    }
};

}  // namespace

std::vector<InterfaceEntry> GroupInterfaceEntries() {
    return {
        EntryOf<IOPCGroupStateMgt, GroupStateProxy, GsGetState, GsSetState, GsSetName, GsClone>(),
        EntryOf<IOPCPublicGroupStateMgt, PublicStateProxy, PgGetState, PgMoveToPublic>(),
        EntryOf<IOPCItemMgt, ItemMgtProxy, ImAdd, ImValidate, ImRemove, ImActive, ImClientHandles,
                ImDatatypes, ImEnumerator>(),
        EntryOf<IEnumOPCItemAttributes, ItemAttributesProxy, IaNext, IaSkip, IaReset, IaClone>(),
        EntryOf<IOPCSyncIO, SyncIOProxy, SyRead, SyWrite>(),
        EntryOf<IOPCAsyncIO, AsyncIOProxy, A1Read, A1Write, A1Refresh, A1Cancel>(),
        EntryOf<IOPCAsyncIO2, AsyncIO2Proxy, A2Read, A2Write, A2Refresh, A2Cancel, A2SetEnable,
                A2GetEnable>(),
        EntryOf<IDataObject, DataObjectProxy, DoGetData, DoGetDataHere, DoQueryGetData, DoCanonical,
                DoSetData, DoEnumFormats, DoAdvise, DoUnadvise, DoEnumAdvise>(),
        EntryOf<IAdviseSink, AdviseSinkProxy, AsDataChange, AsViewChange, AsRename, AsSave,
                AsClose>(),
        EntryOf<IOPCShutdown, ShutdownProxy, SdRequest>(),
        EntryOf<IOPCDataCallback, DataCallbackProxy, DcDataChange, DcReadComplete, DcWriteComplete,
                DcCancelComplete>(),
    };
}

}  // namespace torvik::remote::detail
