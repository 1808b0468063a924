// File: tests/remote/support/data_change_sink.h
//
// The base of the tests' data callbacks: IUnknown and the completions that the tests do not
// look at; each test's sink says what it does with a data change.
//
//   class Counting final : public DataChangeSink {
//       HRESULT OnDataChange(...) override { ++m_changes; return S_OK; }
//   };
#pragma once

#include "platform/opc/opc.h"

namespace torvik::testing {

class DataChangeSink : public opc::IOPCDataCallback, public com::RefCount {
public:
    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        return com::QueryInterfaceAmong<opc::IOPCDataCallback>(this, iid, object);
    }
    com::ULONG AddRef() override { return AddRefImpl(); }
    com::ULONG Release() override { return ReleaseImpl(this); }

    com::HRESULT OnReadComplete(com::DWORD, opc::OPCHANDLE, com::HRESULT, com::HRESULT, com::DWORD,
                                opc::OPCHANDLE*, com::VARIANT*, com::WORD*, com::FILETIME*,
                                com::HRESULT*) override {
        return com::S_OK;
    }
    com::HRESULT OnWriteComplete(com::DWORD, opc::OPCHANDLE, com::HRESULT, com::DWORD,
                                 opc::OPCHANDLE*, com::HRESULT*) override {
        return com::S_OK;
    }
    com::HRESULT OnCancelComplete(com::DWORD, opc::OPCHANDLE) override { return com::S_OK; }

    virtual ~DataChangeSink() = default;
};

}  // namespace torvik::testing
