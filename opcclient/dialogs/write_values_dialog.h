// File: opcclient/dialogs/write_values_dialog.h
//
// The Write Values dialog without its controls: one row per selected item with its current
// value (read again on every redraw) and the text to write, which rows were edited, the
// title of the write mode, and Apply, which writes exactly the edited rows in row order with
// the synchronous, asynchronous 1.0 or asynchronous 2.0 write of the group.
//
//   WriteValuesModel model(*group, selected, WriteMode::kSync, clientServices);
//   model.SetWriteText(1, L"42");
//   model.Apply();        // writes row 1 only
//
// Threads: the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "app/group.h"
#include "opcclient/client_services.h"

namespace torvik::opcclient::dialogs {

enum class WriteMode { kSync = 0, kAsync10 = 1, kAsync20 = 2 };

// Longest value text shown in the "Current Value" column.
inline constexpr std::size_t kMaxShownValueLength = 259;

class WriteValuesModel {
public:
    // `items` belong to `group`; `clientServices` outlives the model.
    WriteValuesModel(app::CVGroup& group, std::vector<app::CVItem*> items, WriteMode mode,
                     const ClientServices& clientServices);

    // String 10035, 10036 or 10037 by mode.
    std::wstring Title() const;
    std::size_t RowCount() const { return m_rows.size(); }
    const app::CVItem& ItemOf(std::size_t row) const { return *m_rows[row].item; }
    std::wstring CurrentValueText(std::size_t row) const;
    const std::wstring& WriteText(std::size_t row) const { return m_rows[row].text; }
    // Typing into a row's "Write Value": stores the text, marks the row pending.
    void SetWriteText(std::size_t row, std::wstring text);
    bool IsPending(std::size_t row) const { return m_rows[row].pending; }
    // Apply is enabled while a row is pending.
    bool CanApply() const;
    // Writes the pending rows in row order and clears their marks; returns how many.
    std::size_t Apply();

private:
    struct Row {
        app::CVItem* item;
        std::wstring text;
        bool pending = false;
    };

    app::CVGroup& m_group;
    WriteMode m_mode;
    const ClientServices& m_clientServices;
    std::vector<Row> m_rows;
};

}  // namespace torvik::opcclient::dialogs
