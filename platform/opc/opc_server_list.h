// File: platform/opc/opc_server_list.h
//
// The OPC server list object: created on a machine (CLSID_OpcServerList) it lists the OPC
// servers registered there by component category and names them, so that a client can find
// servers on a remote machine without reading its registry.
//
//   ComPtr<IEnumGUID> classes;
//   HRESULT hr = list->EnumClassesOfCategories(1, &CATID_OPCDAServer20, 1,
//                                              &CATID_OPCDAServer20,
//                                              classes.ReleaseAndGetAddressOf());
#pragma once

#include "platform/com/enumerators.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_types.h"

namespace torvik::opc {

using com::CATID;
using com::CLSID;
using com::HRESULT;
using com::IEnumGUID;
using com::IID;
using com::IUnknown;
using com::LPCWSTR;
using com::REFCLSID;
using com::ULONG;

class IOPCServerList : public IUnknown {
public:
    static constexpr IID kIid{
        0x13486D50, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};

    // The classes that implement one of the `rgcatidImpl` categories and require none outside
    // `rgcatidReq`, as the component categories manager of that machine lists them.
    [[nodiscard]] virtual HRESULT EnumClassesOfCategories(ULONG cImplemented,
                                                          const CATID* rgcatidImpl, ULONG cRequired,
                                                          const CATID* rgcatidReq,
                                                          IEnumGUID** ppenumClsid) = 0;
    // ProgID and user type name of a class, both task memory.
    [[nodiscard]] virtual HRESULT GetClassDetails(REFCLSID clsid, LPWSTR* ppszProgID,
                                                  LPWSTR* ppszUserType) = 0;
    [[nodiscard]] virtual HRESULT CLSIDFromProgID(LPCWSTR szProgId, CLSID* clsid) = 0;

protected:
    ~IOPCServerList() = default;
};

inline constexpr const IID& IID_IOPCServerList = IOPCServerList::kIid;

inline constexpr CLSID CLSID_OpcServerList{
    0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};

}  // namespace torvik::opc
