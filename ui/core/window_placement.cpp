/*
 * Loads and saves the main window's rectangle, show state, splitter extents and bar switches as
 * integers in one profile section. Loading must read the size before the splitters, whose defaults
 * derive from it. Saving writes the rectangle only in the normal state, and the other values each
 * time.
 */
#include "ui/core/window_placement.h"

#include <algorithm>

#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

int Get(const system::IProfile& profile, std::wstring_view key, int defaultValue) {
    return profile.GetInt(kMainWindowSection, key, defaultValue);
}

}  // namespace

WindowPlacement LoadPlacement(const system::IProfile& profile, ScreenSize screen) {
    WindowPlacement placement;
    placement.x = Get(profile, L"x", 10);
    placement.y = Get(profile, L"y", 10);
    placement.cx = Get(profile, L"cx", screen.width / 2);
    placement.cy = Get(profile, L"cy", screen.height / 2);
    const int state = Get(profile, L"State", kStateNormal);
    placement.state = state == kStateMinimized || state == kStateMaximized ? state : kStateNormal;
    // The default follows the width just read, not the screen: a 1280 pixel wide screen with
    // nothing stored gives cx 640 and a tree column of 213. The minimum covers stored values too,
    // so a stored 4 becomes 10.
    placement.groups = std::max(Get(profile, L"Groups", placement.cx / 3), kMinPaneExtent);
    placement.events = std::max(Get(profile, L"Events", placement.cy / 2), kMinPaneExtent);
    placement.toolbar = Get(profile, L"Toolbar", 1) != 0;
    placement.statusBar = Get(profile, L"Status Bar", 1) != 0;
    return placement;
}

bool SavePlacement(system::IProfile& profile, const WindowPlacement& placement) {
    const auto put = [&](std::wstring_view key, int value) {
        return profile.WriteInt(kMainWindowSection, key, value);
    };
    // `&=` does not short-circuit, so the remaining values are still written after one is refused,
    // and the result stays false.
    bool written = true;
    if (placement.state == kStateNormal) {
        written &= put(L"x", placement.x);
        written &= put(L"y", placement.y);
        written &= put(L"cx", placement.cx);
        written &= put(L"cy", placement.cy);
    }
    written &= put(L"State", placement.state);
    written &= put(L"Groups", placement.groups);
    written &= put(L"Events", placement.events);
    written &= put(L"Toolbar", placement.toolbar ? 1 : 0);
    written &= put(L"Status Bar", placement.statusBar ? 1 : 0);
    return written;
}

}  // namespace torvik::ui
