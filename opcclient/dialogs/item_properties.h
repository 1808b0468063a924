// File: opcclient/dialogs/item_properties.h
//
// The Item Properties dialog without its controls: the selected items one at a time, their
// fields (access path and item id editable only while the server has not accepted the item),
// the data types offered, the OPC properties of the "Advanced" list, the immediate changes
// of active state and data type on the server, and storing (which re-adds an item the server
// refused, and posts WM_ITEM_CHANGED to the main window).
//
//   ItemPropertiesModel model(*group, selected, clientServices, callServices, &uiLoop);
//   model.ToggleActive();                 // SetActiveState at once
//   model.Store(); model.Next();          // "Next Item"
//   if (model.Changed()) document.SetModified(true);
//
// Threads: the user-interface thread; server calls wait at most the services' time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/group.h"
#include "opcclient/client_services.h"
#include "opcclient/dialogs/bounded_call.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient::dialogs {

// Posted to the main window after an item's settings were stored: wParam 0, lParam the
// item's identity (app/record_identity.h).
inline constexpr com::UINT WM_ITEM_CHANGED = 1032;

struct ItemPropertyFields {
    std::wstring accessPath;
    std::wstring description;
    std::wstring itemId;
    bool active = true;
    com::VARTYPE dataType = com::VT_EMPTY;
};

// One row of the "Advanced" list.
struct ItemPropertyRow {
    std::wstring id;  // the property id in decimal
    std::wstring description;
    std::wstring value;   // "???" when the server could not read it
    std::wstring itemId;  // "N/A" when the property is no item of its own
};

class ItemPropertiesModel {
public:
    // `items` (not empty) belong to `group`; the services and `loop` (may be null) outlive
    // the model.
    ItemPropertiesModel(app::CVGroup& group, std::vector<app::CVItem*> items,
                        const ClientServices& clientServices, DialogCallServices callServices,
                        system::IMessageLoop* loop);

    std::size_t Index() const { return m_index; }
    std::size_t Count() const { return m_items.size(); }
    app::CVItem& Current() const { return *m_items[m_index]; }

    ItemPropertyFields& Fields() { return m_fields; }
    const ItemPropertyFields& Fields() const { return m_fields; }
    // Access path and item id can change only while the server does not know the item.
    bool CanEditItemId() const { return !Current().Added(); }
    // The data types offered for the current item, by VARTYPE.
    std::vector<com::VARTYPE> DataTypeChoices() const;
    // Whether the server offers IOPCItemProperties.
    bool HasProperties() const { return static_cast<bool>(m_properties); }
    // The current item's OPC properties; empty when any of the three calls fails.
    std::vector<ItemPropertyRow> Properties();

    // "&Active" clicked: the opposite state on the server at once; false (the check box goes
    // back) when the server refused.
    bool ToggleActive();
    // "Data &Type:" chosen: nullopt when taken (or unchanged), else string 10071 and the
    // selection goes back.
    std::optional<std::wstring> ChangeDataType(com::VARTYPE type);

    // OK, "Next Item", "Previous Item": stores the fields into the current item; one the
    // server has not accepted takes them all and is added again (unless the server does not
    // answer within the time-out), then WM_ITEM_CHANGED is posted.
    void Store();
    bool Next();
    bool Previous();
    // Whether the dialog changed an item on the server, or stored a description.
    bool Changed() const { return m_changed; }

private:
    void Show(std::size_t index);

    app::CVGroup& m_group;
    std::vector<app::CVItem*> m_items;
    const ClientServices& m_clientServices;
    DialogCallServices m_callServices;
    system::IMessageLoop* m_loop;
    com::ComPtr<opc::IOPCItemMgt> m_itemMgt;
    com::ComPtr<opc::IOPCItemProperties> m_properties;
    std::size_t m_index = 0;
    ItemPropertyFields m_fields;
    bool m_changed = false;
};

}  // namespace torvik::opcclient::dialogs
