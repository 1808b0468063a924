// File: opcclient/dialogs/add_items.h
//
// The Add Items dialog without its controls: the new items it collects for a group (typed
// in, duplicated with counted item ids, or taken from the address-space browser), the
// position of the item being edited, its fields, the optional validation through the group's
// IOPCItemMgt, and which buttons are enabled. The items stay the dialog's until Accept hands
// them over; a dialog destroyed without that frees them and leaves the group unchanged.
//
//   AddItemsDialogModel model(*group, GroupRuntimeOf(*group).itemMgt, services, autoValidate);
//   model.Edit({.itemId = L"Static.Long"});
//   if (model.NewItem(ask)) ...                  // stores it, starts the next one
//   if (model.Accept(ask)) document.NewItems(model.TakeItems());
//
// `ask` answers a Yes/No question (string 10059) when an item that failed validation is about
// to be stored: Yes stores it anyway, No keeps the dialog on it and cancels the action.
//
// Threads: the user-interface thread; server calls wait at most the services' time-out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/group.h"
#include "opcclient/dialogs/bounded_call.h"
#include "opcclient/dialogs/item_validation.h"

namespace torvik::opcclient::dialogs {

// Field limits of the dialog.
inline constexpr std::size_t kMaxAccessPathLength = 255;
inline constexpr std::size_t kMaxItemIdLength = 351;
// Longest item id the duplication counts on.
inline constexpr std::size_t kMaxDuplicatedIdLength = 259;
// How many copies one duplication may make.
inline constexpr int kMaxDuplicateCount = 32767;

// The item id that follows `itemId` when it is duplicated: trailing digits counted up with
// their width kept ("Tag007" -> "Tag008", "Tag9" -> "Tag10"), "0" appended without them
// ("Tag" -> "Tag0"); a bit of a word (`bitOfWord`, "40001.15") rolls over to the next word's
// bit 00 after bit 15 ("40002.00"). The id is first cut to kMaxDuplicatedIdLength.
std::wstring NextDuplicateItemId(std::wstring_view itemId, bool bitOfWord);

using AskYesNo = std::function<bool(const std::wstring& question)>;

class AddItemsDialogModel {
public:
    // `itemMgt` null: no validation offered, items stored as typed.
    AddItemsDialogModel(app::CVGroup& group, com::ComPtr<opc::IOPCItemMgt> itemMgt,
                        DialogCallServices services, bool autoValidate);
    ~AddItemsDialogModel();
    AddItemsDialogModel(const AddItemsDialogModel&) = delete;
    AddItemsDialogModel& operator=(const AddItemsDialogModel&) = delete;

    // --- the edit fields (the GUI reads them back after every action)
    const ItemDefinition& Fields() const { return m_fields; }
    // The operator changed a field: dirty while the item id is not empty. Fields are cut to
    // their limits.
    void Edit(ItemDefinition fields);
    bool AutoValidate() const { return m_autoValidate; }
    void SetAutoValidate(bool on) { m_autoValidate = on; }

    // --- navigation: each first stores the item being edited, and does nothing when that is
    // refused (false)
    bool NewItem(const AskYesNo& ask);
    bool NextItem(const AskYesNo& ask);
    bool PreviousItem(const AskYesNo& ask);
    // Destroys the stored item at the position and shows the one now there (or the one
    // before it when the last was deleted).
    void DeleteItem();
    // Stores the item being edited; false when the operator kept it (No to `ask`).
    bool Commit(const AskYesNo& ask);

    // "Validate Item": nullopt when valid (the data type shows the canonical type), else the
    // text of string 10058.
    std::optional<std::wstring> ValidateCurrent();
    // "Duplicate Item" step one: checks the current item (and, for a Boolean, whether it is a
    // bit of a word); the text of 10058 when it is not valid.
    std::optional<std::wstring> PrepareDuplicate();
    // Step two, after the operator chose `count` (1 to 32767): `count` new items with
    // counted ids. False when a store was refused on the way.
    bool Duplicate(int count, const AskYesNo& ask);
    // A leaf from the browser: a new item with `itemId`, no access path and the current
    // other fields, stored at once. False when the store was refused.
    bool AddBrowsedItem(const std::wstring& itemId, const AskYesNo& ask);

    // OK: stores the current item; false (stay open) when refused.
    bool Accept(const AskYesNo& ask);
    // The new items in order, handed over once after Accept.
    std::vector<std::unique_ptr<app::CVItem>> TakeItems();

    // --- state for the controls
    std::size_t Count() const { return m_items.size(); }
    std::size_t Position() const { return m_position; }
    bool CanGoNext() const { return m_position + 1 < m_items.size(); }
    bool CanGoPrevious() const { return m_position > 0; }
    bool CanAddNew() const { return !m_fields.itemId.empty(); }
    bool CanDelete() const { return m_position < m_items.size(); }
    bool CanValidate() const { return m_itemMgt && !m_fields.itemId.empty(); }
    bool CanValidateAtAll() const { return static_cast<bool>(m_itemMgt); }
    // " [Item Count: %d]" with the number of new items.
    std::wstring ItemCountText() const;

private:
    ItemValidation Validate(const ItemDefinition& item);
    void ShowStored(std::size_t position);
    void ClearFields();
    // Appends a new item with `id` and the current other fields, and stores it.
    bool StartItemWithId(const std::wstring& id, const AskYesNo& ask);

    app::CVGroup& m_group;
    com::ComPtr<opc::IOPCItemMgt> m_itemMgt;
    DialogCallServices m_services;
    bool m_autoValidate;

    std::vector<std::unique_ptr<app::CVItem>> m_items;
    std::size_t m_position = 0;  // == m_items.size() while a new item is typed
    bool m_dirty = false;
    ItemDefinition m_fields;
    bool m_bitOfWord = false;  // of the item being duplicated
};

}  // namespace torvik::opcclient::dialogs
