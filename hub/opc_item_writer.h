// File: hub/opc_item_writer.h
//
// The hub's single-item writes on the OPC client: the XML-DA service's writes (synchronous,
// which every group can make, so that the reply carries the server's answer) and the
// write-through of the hub's OPC clients (as the project says). Free-threaded.
//
//   OpcItemWriter writer(connector);
//   CVXmlDaService service({.document = &document, .writer = &writer});
//   HubWriteThrough writeThrough({.document = &document, .writes = &writer});
#pragma once

#include "hub/hub_write_through.h"
#include "opcclient/opc_server_connector.h"
#include "web/soap/web_write_thread.h"

namespace torvik::hub {

// Every single-item write the hub makes on its own: those of XML-DA clients and those of the
// hub's OPC clients. Free-threaded.
class IHubItemWriter : public web::soap::IWebItemWriter, public IItemWrites {};

class OpcItemWriter final : public IHubItemWriter {
public:
    // `connector` is borrowed and must outlive the writer.
    explicit OpcItemWriter(opcclient::OpcServerConnector& connector) : m_connector(connector) {}

    // --- IWebItemWriter
    com::HRESULT WriteItem(app::CVItem& item, const com::VARIANT& value) override;

    // --- IItemWrites: false for an item whose group never reached its server
    bool WriteItemSync(app::CVItem& item, const com::VARIANT& value) override;
    bool WriteItemAsync20(app::CVItem& item, const com::VARIANT& value) override;

private:
    opcclient::OpcServerConnector& m_connector;
};

}  // namespace torvik::hub
