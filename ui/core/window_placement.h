// File: ui/core/window_placement.h
//
// Where the main window was and how its splitters stood, kept in the profile section
// "Main Window" between runs. Loading fills in the defaults (10, 10, half the screen, the
// tree a third of the width, the upper row half the height); saving leaves the position and
// size as they were while the window is minimised (hidden in the tray) or maximised, so
// that the next run restores the last normal rectangle.
//
//   const WindowPlacement placement = LoadPlacement(profile, {1280, 800});
//   frame->SetSize(placement.x, placement.y, placement.cx, placement.cy);
#pragma once

#include <string_view>

namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

inline constexpr std::wstring_view kMainWindowSection = L"Main Window";

// Show states as the profile keeps them.
inline constexpr int kStateMinimized = -1;
inline constexpr int kStateNormal = 0;
inline constexpr int kStateMaximized = 1;

// Narrowest tree column and lowest upper row a restore sets.
inline constexpr int kMinPaneExtent = 10;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct WindowPlacement {
    int x = 10;
    int y = 10;
    int cx = 0;
    int cy = 0;
    int state = kStateNormal;  // kStateMinimized, kStateNormal or kStateMaximized
    int groups = 0;            // width of the tree column
    int events = 0;            // height of the upper row, above the event log
    bool toolbar = true;
    bool statusBar = true;

    bool operator==(const WindowPlacement&) const = default;
};

// The stored placement, with defaults for the keys that are missing and the splitter
// extents raised to kMinPaneExtent. Any stored state other than -1 and 1 is normal.
WindowPlacement LoadPlacement(const system::IProfile& profile, ScreenSize screen);

// Stores `placement`; with state minimised or maximised the stored "x", "y", "cx" and "cy"
// stay as they are. False when the profile refused a value.
bool SavePlacement(system::IProfile& profile, const WindowPlacement& placement);

}  // namespace torvik::ui
