// File: main/service/opc_item_writer.h
//
// The XML-DA service's writes on the OPC client: each value goes to its item's source server
// as an asynchronous 2.0 write through the item's group. Free-threaded.
//
//   OpcItemWriter writer(connector);
//   CVXmlDaService service({.document = &document, .writer = &writer});
#pragma once

#include "opcclient/opc_server_connector.h"
#include "web/soap/web_write_thread.h"

namespace torvik::service {

class OpcItemWriter final : public web::soap::IAsyncItemWriter {
public:
    // `connector` is borrowed and must outlive the writer.
    explicit OpcItemWriter(opcclient::OpcServerConnector& connector) : m_connector(connector) {}

    void WriteAsync20(app::CVItem& item, const com::VARIANT& value) override;

private:
    opcclient::OpcServerConnector& m_connector;
};

}  // namespace torvik::service
