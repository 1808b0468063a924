/*
 * Hands single-item writes to the borrowed connector, giving one interface the HRESULT of a
 * synchronous write and the other only whether it succeeded.
 */
#include "hub/opc_item_writer.h"

namespace torvik::hub {

com::HRESULT OpcItemWriter::WriteItem(app::CVItem& item, const com::VARIANT& value) {
    return m_connector.WriteItemSync(item, value);
}

bool OpcItemWriter::WriteItemSync(app::CVItem& item, const com::VARIANT& value) {
    return com::SUCCEEDED(m_connector.WriteItemSync(item, value));
}

bool OpcItemWriter::WriteItemAsync20(app::CVItem& item, const com::VARIANT& value) {
    return m_connector.WriteItemAsync20(&item, value);
}

}  // namespace torvik::hub
