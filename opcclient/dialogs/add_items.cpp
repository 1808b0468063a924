/*
 * Keeps a list of new items and one set of edit fields, tied together by m_position: an index
 * below the list's size edits that stored item, the size itself means a new one. Edits only mark
 * the fields dirty; Commit is the one place that writes them into an item, and navigation,
 * duplication, browsing and Accept all go through it. A refused Commit leaves fields, position and
 * dirty flag as they were, so the action can stop there. TakeItems finally moves the list out.
 */
#include "opcclient/dialogs/add_items.h"

#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// `digits` counted up by one, keeping its width unless it was all nines.
std::wstring Increment(std::wstring digits) {
    // Carries from the right: "199" becomes "200", while "99" runs out of digits as "00" and gets
    // a leading 1, "100".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != L'9') {
            ++*it;
            return digits;
        }
        *it = L'0';
    }
    return L"1" + digits;
}

}  // namespace

std::wstring NextDuplicateItemId(std::wstring_view itemId, bool bitOfWord) {
    const std::wstring id(itemId.substr(0, kMaxDuplicatedIdLength));
    std::size_t start = id.size();
    while (start > 0 && IsDigit(id[start - 1]))
        --start;
    if (start == id.size())
        return id + L"0";
    const std::wstring digits = id.substr(start);
    if (bitOfWord && start > 0 && id[start - 1] == L'.') {
        const std::wstring bit = Increment(digits);
        constexpr int kLastBit = 15;
        // The size test comes first so that std::stoi sees four digits at most and cannot
        // overflow. "40001.7" becomes "40001.08", since the bit is written with two digits.
        if (bit.size() <= 4 && std::stoi(bit) <= kLastBit)
            return id.substr(0, start) + text::Format(L"%02d", std::stoi(bit));
        std::size_t wordStart = start - 1;
        while (wordStart > 0 && IsDigit(id[wordStart - 1]))
            --wordStart;
        // For "40001.15" the bit counts to 16, so the digits before the dot are counted up
        // instead. Without digits there a 1 is inserted: "Tag.15" gives "Tag1.00".
        const std::wstring word = id.substr(wordStart, start - 1 - wordStart);
        return id.substr(0, wordStart) + (word.empty() ? L"1" : Increment(word)) + L".00";
    }
    return id.substr(0, start) + Increment(digits);
}

AddItemsDialogModel::AddItemsDialogModel(app::CVGroup& group, ComPtr<opc::IOPCItemMgt> itemMgt,
                                         DialogCallServices services, bool autoValidate)
    : m_group(group),
      m_itemMgt(std::move(itemMgt)),
      m_services(std::move(services)),
      m_autoValidate(autoValidate) {}

AddItemsDialogModel::~AddItemsDialogModel() = default;

void AddItemsDialogModel::Edit(ItemDefinition fields) {
    if (fields.accessPath.size() > kMaxAccessPathLength)
        fields.accessPath.resize(kMaxAccessPathLength);
    if (fields.itemId.size() > kMaxItemIdLength)
        fields.itemId.resize(kMaxItemIdLength);
    m_fields = std::move(fields);
    // Clearing the item id drops the edit: Commit then has nothing to store and navigation can
    // move on.
    m_dirty = !m_fields.itemId.empty();
}

ItemValidation AddItemsDialogModel::Validate(const ItemDefinition& item) {
    ItemValidation validation = ValidateItem(m_itemMgt, m_services, item);
    // A server that throws or stalls would do it again: no more validation in this dialog.
    if (validation.error == kCallTimedOut || validation.error == E_UNEXPECTED)
        m_itemMgt.Reset();
    return validation;
}

bool AddItemsDialogModel::Commit(const AskYesNo& ask) {
    if (!m_dirty)
        return true;
    if (m_autoValidate && m_itemMgt) {
        // Only S_OK itself counts as valid, and the server's canonical type then replaces the
        // requested one. After any other result the operator decides, and Yes stores the type as
        // typed.
        const ItemValidation validation = Validate(m_fields);
        if (validation.error == S_OK)
            m_fields.requestedType = validation.canonicalType;
        else if (!ask(ValidationFailedText(m_fields.itemId, validation.error, true)))
            return false;
    }
    // Appending makes m_position name the new item, so a later Commit at the same position changes
    // it instead of adding a second one.
    if (m_position == m_items.size())
        m_items.push_back(std::make_unique<app::CVItem>(&m_group));
    app::CVItem& item = *m_items[m_position];
    item.SetAccessPath(m_fields.accessPath);
    item.SetActive(m_fields.active ? 1 : 0);
    item.SetDataType(m_fields.requestedType);
    item.SetItemID(m_fields.itemId);
    m_dirty = false;
    return true;
}

void AddItemsDialogModel::ClearFields() {
    m_fields = ItemDefinition{};
    m_dirty = false;
}

void AddItemsDialogModel::ShowStored(std::size_t position) {
    m_position = position;
    if (position >= m_items.size()) {
        m_position = m_items.size();
        ClearFields();
        return;
    }
    const app::CVItem& item = *m_items[position];
    const VARTYPE valueType = item.ValueType();
    m_fields = ItemDefinition{item.AccessPath(), item.ItemID(), item.Active() != 0,
                              valueType != VT_EMPTY ? valueType : item.DataType()};
    m_dirty = false;
}

bool AddItemsDialogModel::NewItem(const AskYesNo& ask) {
    if (!Commit(ask))
        return false;
    m_position = m_items.size();
    ClearFields();
    return true;
}

bool AddItemsDialogModel::NextItem(const AskYesNo& ask) {
    if (!CanGoNext() || !Commit(ask))
        return false;
    ShowStored(m_position + 1);
    return true;
}

bool AddItemsDialogModel::PreviousItem(const AskYesNo& ask) {
    // Stepping back from a typed new item stores it on the way: with three items and position 3,
    // Commit appends a fourth and index 2 is shown.
    if (!CanGoPrevious() || !Commit(ask))
        return false;
    ShowStored(m_position - 1);
    return true;
}

void AddItemsDialogModel::DeleteItem() {
    if (!CanDelete())
        return;
    // Nothing is committed first, so unsaved edits of the deleted item go with it. Deleting index
    // 2 of three items shows index 1.
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_position));
    if (m_items.empty()) {
        ShowStored(0);
        return;
    }
    ShowStored(std::min(m_position, m_items.size() - 1));
}

std::optional<std::wstring> AddItemsDialogModel::ValidateCurrent() {
    const ItemValidation validation = Validate(m_fields);
    if (validation.error != S_OK)
        return ValidationFailedText(m_fields.itemId, validation.error, false);
    m_fields.requestedType = validation.canonicalType;
    return std::nullopt;
}

std::optional<std::wstring> AddItemsDialogModel::PrepareDuplicate() {
    m_bitOfWord = false;
    const ItemValidation validation = Validate(m_fields);
    if (validation.error != S_OK)
        return ValidationFailedText(m_fields.itemId, validation.error, false);
    if (validation.canonicalType == VT_BOOL) {
        const std::size_t dot = m_fields.itemId.rfind(L'.');
        if (dot != std::wstring::npos) {
            ItemDefinition parent = m_fields;
            // For "40001.15" the parent is "40001". Only a parent that is valid and not itself
            // Boolean makes the digits after the dot a bit number.
            parent.itemId.resize(dot);
            parent.requestedType = VT_EMPTY;
            const ItemValidation word = Validate(parent);
            m_bitOfWord = word.error == S_OK && word.canonicalType != VT_EMPTY &&
                          word.canonicalType != VT_BOOL;
        }
    }
    return std::nullopt;
}

bool AddItemsDialogModel::StartItemWithId(const std::wstring& id, const AskYesNo& ask) {
    // Position and dirty flag are set by hand so that Commit appends even when the fields were
    // clean.
    m_position = m_items.size();
    m_fields.itemId = id.substr(0, kMaxItemIdLength);
    m_dirty = true;
    return Commit(ask);
}

bool AddItemsDialogModel::Duplicate(int count, const AskYesNo& ask) {
    count = std::clamp(count, 1, kMaxDuplicateCount);
    for (int i = 0; i < count; ++i) {
        // Each round stores the previous id and prepares the next. From a stored, unedited "Tag1"
        // with count 3, the first Commit has nothing to do, the next two store "Tag2" and "Tag3",
        // and "Tag4" stays in the fields, dirty.
        if (!Commit(ask))
            return false;
        m_position = m_items.size();
        m_fields.itemId = NextDuplicateItemId(m_fields.itemId, m_bitOfWord);
        m_dirty = true;
    }
    return true;  // the last copy is stored by the next commit
}

bool AddItemsDialogModel::AddBrowsedItem(const std::wstring& itemId, const AskYesNo& ask) {
    if (!Commit(ask))
        return false;
    // Cleared only after the commit above, which still needs the old item's path.
    m_fields.accessPath.clear();
    return StartItemWithId(itemId, ask);
}

bool AddItemsDialogModel::Accept(const AskYesNo& ask) {
    return Commit(ask);
}

std::vector<std::unique_ptr<app::CVItem>> AddItemsDialogModel::TakeItems() {
    // The move below empties the list, so position 0 again stands for a new item.
    m_position = 0;
    ClearFields();
    return std::move(m_items);
}

std::wstring AddItemsDialogModel::ItemCountText() const {
    return text::Format(system::LoadString(5003), static_cast<int>(m_items.size()));
}

}  // namespace torvik::opcclient::dialogs
