/*
 * Keeps the operator's typed texts beside the selected items and hands the edited ones to the
 * group in a single write call. SetWriteText marks a row as pending, CanApply looks for such
 * marks, and Apply gathers the marked rows, clears their marks and passes them to a
 * GroupConnection made for that one call.
 */
#include "opcclient/dialogs/write_values_dialog.h"

#include <algorithm>

#include "app/values.h"
#include "opcclient/group_connection.h"
#include "platform/system/string_table.h"

namespace torvik::opcclient::dialogs {

WriteValuesModel::WriteValuesModel(app::CVGroup& group, std::vector<app::CVItem*> items,
                                   WriteMode mode, const ClientServices& clientServices)
    : m_group(group), m_mode(mode), m_clientServices(clientServices) {
    m_rows.reserve(items.size());
    for (app::CVItem* item : items)
        m_rows.push_back({item, L"", false});
}

std::wstring WriteValuesModel::Title() const {
    // The enumerator's number is the offset from the first title: kAsync20 (2) loads string 10037,
    // so renumbering WriteMode would change the titles.
    return system::LoadString(10035 + static_cast<unsigned>(m_mode));
}

std::wstring WriteValuesModel::CurrentValueText(std::size_t row) const {
    const app::CVItem& item = *m_rows[row].item;
    const app::ItemState state = item.ReadState();
    return app::DialogValueText(state.value, item.ItemID(), item.Added(), kMaxShownValueLength);
}

void WriteValuesModel::SetWriteText(std::size_t row, std::wstring text) {
    m_rows[row].text = std::move(text);
    m_rows[row].pending = true;
}

bool WriteValuesModel::CanApply() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.pending; });
}

// The two lists grow together, so a text and its item share an index, as the write methods expect.
// Marks are cleared before the write and stay cleared whatever the server answers.
std::size_t WriteValuesModel::Apply() {
    std::vector<app::CVItem*> items;
    std::vector<std::wstring> texts;
    for (Row& row : m_rows) {
        if (!row.pending)
            continue;
        items.push_back(row.item);
        texts.push_back(row.text);
        row.pending = false;
    }
    if (items.empty())
        return 0;
    GroupConnection connection(m_group, m_clientServices);
    switch (m_mode) {
        case WriteMode::kSync:
            connection.WriteSync(items, texts);
            break;
        case WriteMode::kAsync10:
            connection.WriteAsync10(items, texts);
            break;
        case WriteMode::kAsync20:
            connection.WriteAsync20(items, texts);
            break;
    }
    return items.size();
}

}  // namespace torvik::opcclient::dialogs
