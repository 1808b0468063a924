#include "main/service/opc_item_writer.h"

#include "app/item.h"
#include "opcclient/group_connection.h"

namespace torvik::service {

void OpcItemWriter::WriteAsync20(app::CVItem& item, const com::VARIANT& value) {
    // The connection logs the outcome, a refused or failed start included.
    static_cast<void>(
        opcclient::GroupConnection(*item.Group(), m_services).WriteItemAsync20(&item, value));
}

}  // namespace torvik::service
