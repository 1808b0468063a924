// File: platform/opc/opc_types.h
//
// The value types of OPC Data Access 1.0a/2.0: handles, the enumerations the interfaces take,
// and the result structures that cross them. Everything a callee returns through a pointer to
// one of these structures (the array itself and every string, blob and VARIANT inside it) is
// allocated with the task allocator and freed by the caller.
//
//   OPCITEMDEF def{};
//   def.szItemID = CoTaskMemStrDup(L"Sim.Ramp");
//   def.bActive = TRUE;
//   def.hClient = clientHandle;
//   def.vtRequestedDataType = VT_EMPTY;  // the server's canonical type
#pragma once

#include "platform/com/types.h"
#include "platform/com/variant_types.h"

namespace torvik::opc {

using com::BOOL;
using com::BYTE;
using com::DWORD;
using com::FILETIME;
using com::LONG;
using com::LPWSTR;
using com::VARIANT;
using com::VARTYPE;
using com::WORD;

// A 32-bit handle that one side gives the other for a group or an item: the client's handle
// comes back in every notification, the server's is passed in every call.
using OPCHANDLE = DWORD;

// Where a read takes its value from.
enum OPCDATASOURCE : DWORD {
    OPC_DS_CACHE = 1,
    OPC_DS_DEVICE = 2,
};

// What a browse call returns from the current position.
enum OPCBROWSETYPE : DWORD {
    OPC_BRANCH = 1,
    OPC_LEAF = 2,
    OPC_FLAT = 3,
};

// How a server organises its address space. The spelling of the first name is the published one.
enum OPCNAMESPACETYPE : DWORD {
    OPC_NS_HIERARCHIAL = 1,
    OPC_NS_FLAT = 2,
};

enum OPCBROWSEDIRECTION : DWORD {
    OPC_BROWSE_UP = 1,
    OPC_BROWSE_DOWN = 2,
    OPC_BROWSE_TO = 3,
};

// What an item's engineering-unit information holds: nothing, a range of two doubles
// (low, high), or an array of texts for the values 0, 1, ...
enum OPCEUTYPE : DWORD {
    OPC_NOENUM = 0,
    OPC_ANALOG = 1,
    OPC_ENUMERATED = 2,
};

enum OPCSERVERSTATE : DWORD {
    OPC_STATUS_RUNNING = 1,
    OPC_STATUS_FAILED = 2,
    OPC_STATUS_NOCONFIG = 3,
    OPC_STATUS_SUSPENDED = 4,
    OPC_STATUS_TEST = 5,
};

// Which groups IOPCServer::CreateGroupEnumerator lists. The "connections" scopes name groups
// that have a client connection; the others list groups of the calling client.
enum OPCENUMSCOPE : DWORD {
    OPC_ENUM_PRIVATE_CONNECTIONS = 1,
    OPC_ENUM_PUBLIC_CONNECTIONS = 2,
    OPC_ENUM_ALL_CONNECTIONS = 3,
    OPC_ENUM_PRIVATE = 4,
    OPC_ENUM_PUBLIC = 5,
    OPC_ENUM_ALL = 6,
};

// One item to add or validate. szAccessPath may be null (no access path); a blob is optional.
// vtRequestedDataType VT_EMPTY asks for the server's canonical type.
struct OPCITEMDEF {
    LPWSTR szAccessPath = nullptr;
    LPWSTR szItemID = nullptr;
    BOOL bActive = 0;
    OPCHANDLE hClient = 0;
    DWORD dwBlobSize = 0;
    BYTE* pBlob = nullptr;
    VARTYPE vtRequestedDataType = com::VT_EMPTY;
    WORD wReserved = 0;
};

// What the server answers for one added or validated item.
struct OPCITEMRESULT {
    OPCHANDLE hServer = 0;
    VARTYPE vtCanonicalDataType = com::VT_EMPTY;
    WORD wReserved = 0;
    DWORD dwAccessRights = 0;
    DWORD dwBlobSize = 0;
    BYTE* pBlob = nullptr;
};

// The state of one item as a synchronous read returns it.
struct OPCITEMSTATE {
    OPCHANDLE hClient = 0;
    FILETIME ftTimeStamp;
    WORD wQuality = 0;
    WORD wReserved = 0;
    VARIANT vDataValue;
};

// IOPCServer::GetStatus. Times are UTC; szVendorInfo may be null.
struct OPCSERVERSTATUS {
    FILETIME ftStartTime;
    FILETIME ftCurrentTime;
    FILETIME ftLastUpdateTime;
    OPCSERVERSTATE dwServerState = OPC_STATUS_RUNNING;
    DWORD dwGroupCount = 0;
    DWORD dwBandWidth = 0;
    WORD wMajorVersion = 0;
    WORD wMinorVersion = 0;
    WORD wBuildNumber = 0;
    WORD wReserved = 0;
    LPWSTR szVendorInfo = nullptr;
};

// One item of a group as IEnumOPCItemAttributes lists it.
struct OPCITEMATTRIBUTES {
    LPWSTR szAccessPath = nullptr;
    LPWSTR szItemID = nullptr;
    BOOL bActive = 0;
    OPCHANDLE hClient = 0;
    OPCHANDLE hServer = 0;
    DWORD dwAccessRights = 0;
    DWORD dwBlobSize = 0;
    BYTE* pBlob = nullptr;
    VARTYPE vtRequestedDataType = com::VT_EMPTY;
    VARTYPE vtCanonicalDataType = com::VT_EMPTY;
    OPCEUTYPE dwEUType = OPC_NOENUM;
    VARIANT vEUInfo;
};

}  // namespace torvik::opc
