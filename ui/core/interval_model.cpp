/*
 * Reads and stores the update interval in the profile and checks a typed one. The constructor
 * silently clamps its starting value, while Check refuses input outside the limits and leaves the
 * model unchanged. Its result holds either a number or a prompt to show, never both.
 */
#include "ui/core/interval_model.h"

#include <algorithm>
#include <cwctype>

#include "platform/system/profile.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::ui {
namespace {

constexpr unsigned kPromptNotAnInteger = 61712;
constexpr unsigned kPromptIntegerRange = 61715;  // %1 lowest, %2 highest
constexpr std::wstring_view kItemViewSection = L"Item View";
constexpr std::wstring_view kUpdateIntervalKey = L"Update Interval";

// A whole decimal number with optional sign and blanks around it; nullopt for anything else
// (and for one too long to be a period at all).
std::optional<long long> ParseWholeNumber(std::wstring_view text) {
    while (!text.empty() && std::iswspace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::iswspace(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    // One sign is accepted, directly before the digits: "+5" passes, while "--5" and "- 5" fail at
    // the digit test below.
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    // Up to 18 digits stay below 10^18, so the sum cannot overflow a long long. Leading zeros
    // count towards the limit.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - L'0');
    }
    return negative ? -value : value;
}

}  // namespace

// The stored number is returned as it is, without a range check; the model's constructor does the
// clamping.
int StoredUpdateInterval(const system::IProfile& profile) {
    return profile.GetInt(kItemViewSection, kUpdateIntervalKey, kDefaultUpdateInterval);
}

void StoreUpdateInterval(system::IProfile& profile, int interval) {
    profile.WriteInt(kItemViewSection, kUpdateIntervalKey, interval);
}

IntervalModel::IntervalModel(int current)
    : m_value(std::clamp(current, kMinUpdateInterval, kMaxShownUpdateInterval)) {}

IntervalCheck IntervalModel::Check(std::wstring_view text) const {
    const auto number = ParseWholeNumber(text);
    if (!number) {
        return {std::nullopt, system::LoadString(kPromptNotAnInteger)};
    }
    // Compared while still a long long, before the cast to int below, so a huge number is refused
    // here and not cut down first.
    if (*number < kMinUpdateInterval || *number > kMaxUpdateInterval) {
        return {std::nullopt, text::Format(system::LoadString(kPromptIntegerRange),
                                           kMinUpdateInterval, kMaxUpdateInterval)};
    }
    return {static_cast<int>(*number), {}};
}

}  // namespace torvik::ui
