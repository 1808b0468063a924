#include "main/service/opc_item_writer.h"

namespace torvik::service {

void OpcItemWriter::WriteAsync20(app::CVItem& item, const com::VARIANT& value) {
    // The connector logs the outcome of a write it makes; an item whose group never reached
    // its server is not written.
    static_cast<void>(m_connector.WriteItemAsync20(&item, value));
}

}  // namespace torvik::service
