#include "hub/opc_item_writer.h"

namespace torvik::hub {

void OpcItemWriter::WriteAsync20(app::CVItem& item, const com::VARIANT& value) {
    // The connector logs the outcome of a write it makes.
    static_cast<void>(WriteItemAsync20(item, value));
}

bool OpcItemWriter::WriteItemSync(app::CVItem& item, const com::VARIANT& value) {
    return m_connector.WriteItemSync(item, value);
}

bool OpcItemWriter::WriteItemAsync20(app::CVItem& item, const com::VARIANT& value) {
    return m_connector.WriteItemAsync20(&item, value);
}

}  // namespace torvik::hub
