// Proxies and method descriptors of the server object's interfaces, the server list, the
// categories manager, the connection points and the enumerators. Each proxy method is one line: its
// descriptor says how the arguments cross.
#include "platform/com/categories.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/persist.h"
#include "platform/opc/opc_server_interfaces.h"
#include "platform/opc/opc_server_list.h"
#include "remote/detail/interface_table.h"

namespace torvik::remote::detail {
namespace {

using namespace com;
using namespace opc;

// IOPCServer
using SrvAddGroup =
    Method<0, &IOPCServer::AddGroup, InText<LPCWSTR>, In<BOOL>, In<DWORD>, In<OPCHANDLE>,
           InPtr<LONG>, InPtr<float>, In<DWORD>, Out<OPCHANDLE>, Out<DWORD>, InGuid, OutObject<9>>;
using SrvGetErrorString =
    Method<1, &IOPCServer::GetErrorString, In<HRESULT>, In<LCID>, Out<LPWSTR>>;
using SrvGetGroupByName =
    Method<2, &IOPCServer::GetGroupByName, InText<LPCWSTR>, InGuid, OutObject<1>>;
using SrvGetStatus = Method<3, &IOPCServer::GetStatus, OutStruct<OPCSERVERSTATUS>>;
using SrvRemoveGroup = Method<4, &IOPCServer::RemoveGroup, In<OPCHANDLE>, In<BOOL>>;
using SrvCreateGroupEnumerator =
    Method<5, &IOPCServer::CreateGroupEnumerator, In<OPCENUMSCOPE>, InGuid, OutObject<1>>;

// Holds no state of its own: each override passes `Core()` and its arguments, unchanged and in
// declared order, to `Invoke` with the matching descriptor. The parameter letters follow the
// positions the descriptors count from zero, so `a` is 0, `b` is 1 and `j` is 9. Inserting or
// reordering an argument therefore means renumbering the indices in the descriptor as well.
class ServerProxy final : public TearOff<IOPCServer> {
public:
    using TearOff::TearOff;
    // `OutObject<9>` in the descriptor points at `j`, the interface ID that decides which
    // interface comes back in `k`. `e` and `f` cross as `InPtr` and not as `In` because OPC lets
    // the caller pass null for the time bias and the deadband, which differs from passing zero.
    HRESULT AddGroup(LPCWSTR a, BOOL b, DWORD c, OPCHANDLE d, LONG* e, float* f, DWORD g,
                     OPCHANDLE* h, DWORD* i, REFIID j, IUnknown** k) override {
        return Invoke<SrvAddGroup>(Core(), a, b, c, d, e, f, g, h, i, j, k);
    }
    HRESULT GetErrorString(HRESULT a, LCID b, LPWSTR* c) override {
        return Invoke<SrvGetErrorString>(Core(), a, b, c);
    }
    // The requested interface is argument 1 here, hence `OutObject<1>`; the group name before it
    // is argument 0.
    HRESULT GetGroupByName(LPCWSTR a, REFIID b, IUnknown** c) override {
        return Invoke<SrvGetGroupByName>(Core(), a, b, c);
    }
    // `OutStruct` covers a whole structure handed back through a pointer to a pointer. By the OPC
    // memory rules the caller then owns it and frees both the vendor text inside and the structure
    // itself with CoTaskMemFree.
    HRESULT GetStatus(OPCSERVERSTATUS** a) override { return Invoke<SrvGetStatus>(Core(), a); }
    HRESULT RemoveGroup(OPCHANDLE a, BOOL b) override {
        return Invoke<SrvRemoveGroup>(Core(), a, b);
    }
    // One method serves two kinds of enumerator: in OPC, `b` asks for IEnumString to get group
    // names or IEnumUnknown to get group objects. Both interfaces have entries in the table at the
    // end of the file, so either result has a proxy to be called through.
    HRESULT CreateGroupEnumerator(OPCENUMSCOPE a, REFIID b, IUnknown** c) override {
        return Invoke<SrvCreateGroupEnumerator>(Core(), a, b, c);
    }
};

// IOPCCommon
using ComSetLocaleID = Method<0, &IOPCCommon::SetLocaleID, In<LCID>>;
using ComGetLocaleID = Method<1, &IOPCCommon::GetLocaleID, Out<LCID>>;
using ComQueryLocales =
    Method<2, &IOPCCommon::QueryAvailableLocaleIDs, Out<DWORD>, OutArray<LCID, 0>>;
using ComGetErrorString = Method<3, &IOPCCommon::GetErrorString, In<HRESULT>, Out<LPWSTR>>;
using ComSetClientName = Method<4, &IOPCCommon::SetClientName, InText<LPCWSTR>>;

// The locale and the client name belong to the server object behind the proxy; nothing is cached
// here, so a `GetLocaleID` after a `SetLocaleID` asks the server again.
class CommonProxy final : public TearOff<IOPCCommon> {
public:
    using TearOff::TearOff;
    HRESULT SetLocaleID(LCID a) override { return Invoke<ComSetLocaleID>(Core(), a); }
    HRESULT GetLocaleID(LCID* a) override { return Invoke<ComGetLocaleID>(Core(), a); }
    // The array is sized by an output, not by an input: `OutArray<LCID, 0>` takes its length from
    // argument 0, the count the server fills in. If the server reports 3 in `a`, `b` receives an
    // array of three LCIDs, which the caller frees.
    HRESULT QueryAvailableLocaleIDs(DWORD* a, LCID** b) override {
        return Invoke<ComQueryLocales>(Core(), a, b);
    }
    // Unlike the IOPCServer method of the same name, this one carries no locale: the server
    // answers in the locale last set through `SetLocaleID`.
    HRESULT GetErrorString(HRESULT a, LPWSTR* b) override {
        return Invoke<ComGetErrorString>(Core(), a, b);
    }
    HRESULT SetClientName(LPCWSTR a) override { return Invoke<ComSetClientName>(Core(), a); }
};

// IOPCItemProperties
using PropQuery = Method<0, &IOPCItemProperties::QueryAvailableProperties, InText<LPWSTR>,
                         Out<DWORD>, OutArray<DWORD, 1>, OutArray<LPWSTR, 1>, OutArray<VARTYPE, 1>>;
using PropGet = Method<1, &IOPCItemProperties::GetItemProperties, InText<LPWSTR>, In<DWORD>,
                       InArray<DWORD, 1>, OutArray<VARIANT, 1>, OutArray<HRESULT, 1>>;
using PropLookup = Method<2, &IOPCItemProperties::LookupItemIDs, InText<LPWSTR>, In<DWORD>,
                          InArray<DWORD, 1>, OutArray<LPWSTR, 1>, OutArray<HRESULT, 1>>;

// The item ID is declared `LPWSTR` without const but is input only, which is why its descriptor is
// `InText<LPWSTR>`. The real text outputs are the `LPWSTR**` arrays.
class ItemPropertiesProxy final : public TearOff<IOPCItemProperties> {
public:
    using TearOff::TearOff;
    // The three result arrays run in parallel and share the count in `b`, which is itself an
    // output: entry i of `c`, `d` and `e` describes the same property.
    HRESULT QueryAvailableProperties(LPWSTR a, DWORD* b, DWORD** c, LPWSTR** d,
                                     VARTYPE** e) override {
        return Invoke<PropQuery>(Core(), a, b, c, d, e);
    }
    // Here the count is an input and sizes the sent array as well as both returned ones. With `b`
    // = 3, three property IDs are read from `c`, and three values and three result codes come
    // back. A property can fail on its own, so the caller checks the code in `e` before using the
    // value at the same index in `d`.
    HRESULT GetItemProperties(LPWSTR a, DWORD b, DWORD* c, VARIANT** d, HRESULT** e) override {
        return Invoke<PropGet>(Core(), a, b, c, d, e);
    }
    HRESULT LookupItemIDs(LPWSTR a, DWORD b, DWORD* c, LPWSTR** d, HRESULT** e) override {
        return Invoke<PropLookup>(Core(), a, b, c, d, e);
    }
};

// IOPCBrowseServerAddressSpace
using BrQueryOrganization =
    Method<0, &IOPCBrowseServerAddressSpace::QueryOrganization, Out<OPCNAMESPACETYPE>>;
using BrChangePosition = Method<1, &IOPCBrowseServerAddressSpace::ChangeBrowsePosition,
                                In<OPCBROWSEDIRECTION>, InText<LPCWSTR>>;
using BrBrowse = Method<2, &IOPCBrowseServerAddressSpace::BrowseOPCItemIDs, In<OPCBROWSETYPE>,
                        InText<LPCWSTR>, In<VARTYPE>, In<DWORD>, OutObjectOf<IEnumString>>;
using BrGetItemID =
    Method<3, &IOPCBrowseServerAddressSpace::GetItemID, InText<LPWSTR>, Out<LPWSTR>>;
using BrAccessPaths = Method<4, &IOPCBrowseServerAddressSpace::BrowseAccessPaths, InText<LPCWSTR>,
                             OutObjectOf<IEnumString>>;

// The browse position lives in the server object, not in the proxy. `ChangeBrowsePosition`
// therefore affects later `BrowseOPCItemIDs` and `GetItemID` calls, and users of the same server
// object who browse at the same time move each other's position.
class BrowseProxy final : public TearOff<IOPCBrowseServerAddressSpace> {
public:
    using TearOff::TearOff;
    HRESULT QueryOrganization(OPCNAMESPACETYPE* a) override {
        return Invoke<BrQueryOrganization>(Core(), a);
    }
    HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION a, LPCWSTR b) override {
        return Invoke<BrChangePosition>(Core(), a, b);
    }
    // No interface ID is passed, so the descriptor fixes the result type with
    // `OutObjectOf<IEnumString>` instead of naming an argument as `OutObject` does. The names are
    // then fetched through the string enumerator's own proxy.
    HRESULT BrowseOPCItemIDs(OPCBROWSETYPE a, LPCWSTR b, VARTYPE c, DWORD d,
                             IEnumString** e) override {
        return Invoke<BrBrowse>(Core(), a, b, c, d, e);
    }
    // The two texts go opposite ways: `a` is the name sent, `b` receives a new string that the
    // caller frees.
    HRESULT GetItemID(LPWSTR a, LPWSTR* b) override { return Invoke<BrGetItemID>(Core(), a, b); }
    HRESULT BrowseAccessPaths(LPCWSTR a, IEnumString** b) override {
        return Invoke<BrAccessPaths>(Core(), a, b);
    }
};

// IOPCServerPublicGroups
using PubGetByName =
    Method<0, &IOPCServerPublicGroups::GetPublicGroupByName, InText<LPCWSTR>, InGuid, OutObject<1>>;
using PubRemove = Method<1, &IOPCServerPublicGroups::RemovePublicGroup, In<OPCHANDLE>, In<BOOL>>;

class PublicGroupsProxy final : public TearOff<IOPCServerPublicGroups> {
public:
    using TearOff::TearOff;
    HRESULT GetPublicGroupByName(LPCWSTR a, REFIID b, IUnknown** c) override {
        return Invoke<PubGetByName>(Core(), a, b, c);
    }
    HRESULT RemovePublicGroup(OPCHANDLE a, BOOL b) override {
        return Invoke<PubRemove>(Core(), a, b);
    }
};

// IPersist and IPersistFile
using PerGetClassID = Method<0, &IPersist::GetClassID, Out<CLSID>>;
using PfGetClassID = MethodOf<IPersistFile, 0, &IPersistFile::GetClassID, Out<CLSID>>;
using PfIsDirty = Method<1, &IPersistFile::IsDirty>;
using PfLoad = Method<2, &IPersistFile::Load, InText<LPCWSTR>, In<DWORD>>;
using PfSave = Method<3, &IPersistFile::Save, InText<LPCWSTR>, In<BOOL>>;
using PfSaveCompleted = Method<4, &IPersistFile::SaveCompleted, InText<LPCWSTR>>;
using PfGetCurFile = Method<5, &IPersistFile::GetCurFile, Out<LPWSTR>>;

class PersistProxy final : public TearOff<IPersist> {
public:
    using TearOff::TearOff;
    HRESULT GetClassID(CLSID* a) override { return Invoke<PerGetClassID>(Core(), a); }
};

// `GetClassID` is inherited from IPersist, so `&IPersistFile::GetClassID` has the type of a
// pointer to a member of IPersist. Its descriptor uses `MethodOf` to name IPersistFile explicitly;
// the file methods follow it as 1 to 5.
class PersistFileProxy final : public TearOff<IPersistFile> {
public:
    using TearOff::TearOff;
    HRESULT GetClassID(CLSID* a) override { return Invoke<PfGetClassID>(Core(), a); }
    // The answer is the HRESULT itself: S_OK means changed since the last save, S_FALSE unchanged.
    // Both count as success, so a caller must compare with S_OK and not use SUCCEEDED.
    HRESULT IsDirty() override { return Invoke<PfIsDirty>(Core()); }
    // Only the text of the path crosses. The file is opened by the object, so the path has to make
    // sense in the server's process and on its machine, not on the caller's.
    HRESULT Load(LPCWSTR a, DWORD b) override { return Invoke<PfLoad>(Core(), a, b); }
    HRESULT Save(LPCWSTR a, BOOL b) override { return Invoke<PfSave>(Core(), a, b); }
    HRESULT SaveCompleted(LPCWSTR a) override { return Invoke<PfSaveCompleted>(Core(), a); }
    HRESULT GetCurFile(LPWSTR* a) override { return Invoke<PfGetCurFile>(Core(), a); }
};

// IOPCServerList
using ListEnumClasses =
    Method<0, &IOPCServerList::EnumClassesOfCategories, In<ULONG>, InArray<const CATID, 0>,
           In<ULONG>, InArray<const CATID, 2>, OutObjectOf<IEnumGUID>>;
using ListClassDetails =
    Method<1, &IOPCServerList::GetClassDetails, InGuid, Out<LPWSTR>, Out<LPWSTR>>;
using ListClsidFromProgId =
    Method<2, &IOPCServerList::CLSIDFromProgID, InText<LPCWSTR>, Out<CLSID>>;

// The category array a proxy sends: none for a count that names no array ("any category"),
// which the proxy must not read.
const CATID* SentCategories(ULONG count, const CATID* categories) {
    // The "any category" count is (ULONG)-1, or 4294967295; taken as a length it would make the
    // proxy read far past whatever the caller passed. Only the pointer is replaced: the count is
    // sent as given, so the server can still tell "any" from an empty list. A count equal to
    // `kMaxFetch` still sends its array.
    return count > kMaxFetch ? nullptr : categories;
}

class ServerListProxy final : public TearOff<IOPCServerList> {
public:
    using TearOff::TearOff;
    HRESULT EnumClassesOfCategories(ULONG a, const CATID* b, ULONG c, const CATID* d,
                                    IEnumGUID** e) override {
        // Each array is checked against its own count, since one list may be "any" while the other
        // is real. With `a` = 2 and `c` = 4294967295, the two implemented categories are sent and
        // the required ones go as null. The counts are arguments 0 and 2, as the descriptor's
        // `InArray` indices say.
        return Invoke<ListEnumClasses>(Core(), a, SentCategories(a, b), c, SentCategories(c, d), e);
    }
    HRESULT GetClassDetails(REFCLSID a, LPWSTR* b, LPWSTR* c) override {
        return Invoke<ListClassDetails>(Core(), a, b, c);
    }
    HRESULT CLSIDFromProgID(LPCWSTR a, CLSID* b) override {
        return Invoke<ListClsidFromProgId>(Core(), a, b);
    }
};

// ICatInformation: how a client lists the servers of another machine by their categories.
using CatEnumCategories =
    Method<0, &ICatInformation::EnumCategories, In<LCID>, OutObjectOf<IEnumCATEGORYINFO>>;
using CatGetDesc = Method<1, &ICatInformation::GetCategoryDesc, InGuid, In<LCID>, Out<LPWSTR>>;
using CatEnumClasses =
    Method<2, &ICatInformation::EnumClassesOfCategories, In<ULONG>, InArray<const CATID, 0>,
           In<ULONG>, InArray<const CATID, 2>, OutObjectOf<IEnumGUID>>;
using CatIsClassOf = Method<3, &ICatInformation::IsClassOfCategories, InGuid, In<ULONG>,
                            InArray<const CATID, 1>, In<ULONG>, InArray<const CATID, 3>>;
using CatImplOfClass =
    Method<4, &ICatInformation::EnumImplCategoriesOfClass, InGuid, OutObjectOf<IEnumGUID>>;
using CatReqOfClass =
    Method<5, &ICatInformation::EnumReqCategoriesOfClass, InGuid, OutObjectOf<IEnumGUID>>;

// Has the same class query as the server list proxy, with the same need to filter both category
// arrays before they are read.
class CatInformationProxy final : public TearOff<ICatInformation> {
public:
    using TearOff::TearOff;
    HRESULT EnumCategories(LCID a, IEnumCATEGORYINFO** b) override {
        return Invoke<CatEnumCategories>(Core(), a, b);
    }
    HRESULT GetCategoryDesc(REFCATID a, LCID b, LPWSTR* c) override {
        return Invoke<CatGetDesc>(Core(), a, b, c);
    }
    HRESULT EnumClassesOfCategories(ULONG a, const CATID* b, ULONG c, const CATID* d,
                                    IEnumGUID** e) override {
        return Invoke<CatEnumClasses>(Core(), a, SentCategories(a, b), c, SentCategories(c, d), e);
    }
    HRESULT IsClassOfCategories(REFCLSID a, ULONG b, const CATID* c, ULONG d,
                                const CATID* e) override {
        // The class ID comes first and shifts the rest by one, so the counts are arguments 1 and 3
        // here, not 0 and 2. There is no output argument: the verdict is the HRESULT, S_OK for a
        // match and S_FALSE for none.
        return Invoke<CatIsClassOf>(Core(), a, b, SentCategories(b, c), d, SentCategories(d, e));
    }
    HRESULT EnumImplCategoriesOfClass(REFCLSID a, IEnumGUID** b) override {
        return Invoke<CatImplOfClass>(Core(), a, b);
    }
    HRESULT EnumReqCategoriesOfClass(REFCLSID a, IEnumGUID** b) override {
        return Invoke<CatReqOfClass>(Core(), a, b);
    }
};

// IConnectionPointContainer and IConnectionPoint.
using CpcEnum =
    Method<0, &IConnectionPointContainer::EnumConnectionPoints, OutObjectOf<IEnumConnectionPoints>>;
using CpcFind = Method<1, &IConnectionPointContainer::FindConnectionPoint, InGuid,
                       OutObjectOf<IConnectionPoint>>;

class ContainerProxy final : public TearOff<IConnectionPointContainer> {
public:
    using TearOff::TearOff;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** a) override {
        return Invoke<CpcEnum>(Core(), a);
    }
    // `a` names the callback interface wanted, not the type of the result, which is an
    // IConnectionPoint whatever the ID; hence `OutObjectOf` and not `OutObject<0>`.
    HRESULT FindConnectionPoint(REFIID a, IConnectionPoint** b) override {
        return Invoke<CpcFind>(Core(), a, b);
    }
};

using CpInterface = Method<0, &IConnectionPoint::GetConnectionInterface, Out<IID>>;
using CpContainer = Method<1, &IConnectionPoint::GetConnectionPointContainer,
                           OutObjectOf<IConnectionPointContainer>>;
using CpAdvise = Method<2, &IConnectionPoint::Advise, InObject<IUnknown>, Out<DWORD>>;
using CpUnadvise = Method<3, &IConnectionPoint::Unadvise, In<DWORD>>;
using CpEnumConnections =
    Method<4, &IConnectionPoint::EnumConnections, OutObjectOf<IEnumConnections>>;

class ConnectionPointProxy final : public TearOff<IConnectionPoint> {
public:
    using TearOff::TearOff;
    HRESULT GetConnectionInterface(IID* a) override { return Invoke<CpInterface>(Core(), a); }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** a) override {
        return Invoke<CpContainer>(Core(), a);
    }
    // The one method in this file that sends an object from the caller: `InObject` passes the
    // sink, and the server later calls back into it. The number returned in `b` is what `Unadvise`
    // needs to end the subscription, so the caller must keep it.
    HRESULT Advise(IUnknown* a, DWORD* b) override { return Invoke<CpAdvise>(Core(), a, b); }
    HRESULT Unadvise(DWORD a) override { return Invoke<CpUnadvise>(Core(), a); }
    HRESULT EnumConnections(IEnumConnections** a) override {
        return Invoke<CpEnumConnections>(Core(), a);
    }
};

// The enumerators: the same four methods over different elements.
template <class E, class Element>
struct EnumeratorMethods {
    using Next = Method<0, &E::Next, In<ULONG>, OutFetched<Element, 0, 2>, Out<ULONG>>;
    using Skip = Method<1, &E::Skip, In<ULONG>>;
    using Reset = Method<2, &E::Reset>;
    using Clone = Method<3, &E::Clone, OutObjectOf<E>>;
};

// The base class depends on the template parameter, so `Core` is found only through `this->`, and
// the descriptors need `typename`; the proxies above are not templates and do without both.
template <class E, class Element>
class EnumeratorProxy final : public TearOff<E> {
public:
    using Methods = EnumeratorMethods<E, Element>;
    using TearOff<E>::TearOff;
    // The caller supplies the buffer, unlike the arrays elsewhere that are allocated for it.
    // `OutFetched<Element, 0, 2>` ties it to two counts: `a` is its capacity and `c` the number
    // really delivered. Asking for 10 when 4 are left gives 4 in `c` and S_FALSE, and only the
    // first 4 elements may be used. Strings and interface pointers among them are the caller's to
    // free or release.
    HRESULT Next(ULONG a, Element* b, ULONG* c) override {
        return Invoke<typename Methods::Next>(this->Core(), a, b, c);
    }
    HRESULT Skip(ULONG a) override { return Invoke<typename Methods::Skip>(this->Core(), a); }
    HRESULT Reset() override { return Invoke<typename Methods::Reset>(this->Core()); }
    // The copy has the same interface type `E`, so it is reached through this same proxy class,
    // and it keeps its own position from then on.
    HRESULT Clone(E** a) override { return Invoke<typename Methods::Clone>(this->Core(), a); }
};

template <class E, class Element>
InterfaceEntry EnumeratorEntry() {
    using M = EnumeratorMethods<E, Element>;
    // Takes the descriptors from the same `EnumeratorMethods` instance the proxy uses, so the
    // table entry and the proxy cannot drift apart.
    return EntryOf<E, EnumeratorProxy<E, Element>, typename M::Next, typename M::Skip,
                   typename M::Reset, typename M::Clone>();
}

}  // namespace

// Ties each interface to its proxy class and its descriptors, listed in the order of their method
// numbers. A new method needs its descriptor, its override and a place in this list; a new
// interface needs a whole entry. IPersist and IPersistFile are entered separately because an
// object is asked for each by its own interface ID. For the enumerators the second template
// argument must be the exact element type of `Next`, or the override no longer matches.
std::vector<InterfaceEntry> ServerInterfaceEntries() {
    return {
        EntryOf<IOPCServer, ServerProxy, SrvAddGroup, SrvGetErrorString, SrvGetGroupByName,
                SrvGetStatus, SrvRemoveGroup, SrvCreateGroupEnumerator>(),
        EntryOf<IOPCCommon, CommonProxy, ComSetLocaleID, ComGetLocaleID, ComQueryLocales,
                ComGetErrorString, ComSetClientName>(),
        EntryOf<IOPCItemProperties, ItemPropertiesProxy, PropQuery, PropGet, PropLookup>(),
        EntryOf<IOPCBrowseServerAddressSpace, BrowseProxy, BrQueryOrganization, BrChangePosition,
                BrBrowse, BrGetItemID, BrAccessPaths>(),
        EntryOf<IOPCServerPublicGroups, PublicGroupsProxy, PubGetByName, PubRemove>(),
        EntryOf<IPersist, PersistProxy, PerGetClassID>(),
        EntryOf<IPersistFile, PersistFileProxy, PfGetClassID, PfIsDirty, PfLoad, PfSave,
                PfSaveCompleted, PfGetCurFile>(),
        EntryOf<IOPCServerList, ServerListProxy, ListEnumClasses, ListClassDetails,
                ListClsidFromProgId>(),
        EntryOf<ICatInformation, CatInformationProxy, CatEnumCategories, CatGetDesc, CatEnumClasses,
                CatIsClassOf, CatImplOfClass, CatReqOfClass>(),
        EntryOf<IConnectionPointContainer, ContainerProxy, CpcEnum, CpcFind>(),
        EntryOf<IConnectionPoint, ConnectionPointProxy, CpInterface, CpContainer, CpAdvise,
                CpUnadvise, CpEnumConnections>(),
        EnumeratorEntry<IEnumString, LPWSTR>(),
        EnumeratorEntry<IEnumUnknown, IUnknown*>(),
        EnumeratorEntry<IEnumGUID, GUID>(),
        EnumeratorEntry<IEnumCATEGORYINFO, CATEGORYINFO>(),
        EnumeratorEntry<IEnumConnectionPoints, IConnectionPoint*>(),
        EnumeratorEntry<IEnumFORMATETC, FORMATETC>(),
        EnumeratorEntry<IEnumSTATDATA, STATDATA>(),
        EnumeratorEntry<IEnumConnections, CONNECTDATA>(),
    };
}

}  // namespace torvik::remote::detail
