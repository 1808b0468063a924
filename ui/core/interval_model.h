// File: ui/core/interval_model.h
//
// The Interval dialog without the dialog: the item list's refresh period in milliseconds.
// The field opens with the current period brought into 10 ... 30000 and takes at most seven
// characters; OK accepts a whole number from 10 to 1800000 and otherwise names the problem
// in the standard prompt, and the dialog stays open. A changed period is stored as
// "Item View"/"Update Interval".
//
//   IntervalModel model(currentInterval);
//   field.SetValue(model.InitialText());
//   auto checked = model.Check(field.GetValue());
//   if (!checked.value) ShowMessage(checked.prompt);
//
// Stateless apart from its opening value; user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

inline constexpr int kMinUpdateInterval = 10;
// The field never opens with more than this, though more may be entered.
inline constexpr int kMaxShownUpdateInterval = 30000;
inline constexpr int kMaxUpdateInterval = 1800000;
inline constexpr int kIntervalFieldMaxChars = 7;
inline constexpr int kDefaultUpdateInterval = 250;

// The stored refresh period ("Item View"/"Update Interval", 250 by default).
int StoredUpdateInterval(const system::IProfile& profile);
// Stores `interval` as the refresh period.
void StoreUpdateInterval(system::IProfile& profile, int interval);

struct IntervalCheck {
    std::optional<int> value;  // the accepted period
    std::wstring prompt;       // why not, when `value` is empty
};

class IntervalModel {
public:
    explicit IntervalModel(int current);

    int Value() const { return m_value; }
    std::wstring InitialText() const { return std::to_wstring(m_value); }
    // The field's text at OK.
    IntervalCheck Check(std::wstring_view text) const;

private:
    int m_value;
};

}  // namespace torvik::ui
