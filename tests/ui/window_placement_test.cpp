// File: tests/ui/window_placement_test.cpp
//
// The main window's placement in the profile: defaults from the screen, the lower bounds of
// the splitters, and a window saved while hidden in the tray or maximised keeping its last
// normal rectangle.
#include "ui/core/window_placement.h"

#include <gtest/gtest.h>

#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

TEST(WindowPlacement, DefaultsFollowTheScreen) {
    const system::MemoryProfile profile;
    // With nothing stored, the window takes half the screen each way, 1280 / 2 = 640 by 800 / 2 =
    // 400. The panes then follow the window, not the screen: groups is a third of 640, cut to 213,
    // and events is half of 400.
    const WindowPlacement placement = LoadPlacement(profile, {1280, 800});
    EXPECT_EQ(placement, (WindowPlacement{.x = 10,
                                          .y = 10,
                                          .cx = 640,
                                          .cy = 400,
                                          .state = kStateNormal,
                                          .groups = 640 / 3,
                                          .events = 200,
                                          .toolbar = true,
                                          .statusBar = true}));
}

TEST(WindowPlacement, RestoresWhatWasStoredWithinItsBounds) {
    system::MemoryProfile profile;
    // Keys left out here, such as the status bar's, have to come back as defaults. The first
    // element spells out std::pair because it fixes the type that the other braces are converted
    // to.
    for (const auto& [key, value] : {std::pair{L"x", 33},
                                     {L"cx", 900},
                                     {L"cy", 700},
                                     {L"State", 7},
                                     {L"Groups", 2},
                                     {L"Toolbar", 0}}) {
        ASSERT_TRUE(profile.WriteInt(kMainWindowSection, key, value));
    }
    const WindowPlacement placement = LoadPlacement(profile, {1280, 800});
    EXPECT_EQ(placement.x, 33);
    EXPECT_EQ(placement.cx, 900);
    EXPECT_EQ(placement.state, kStateNormal) << "an unknown state shows the window normally";
    EXPECT_EQ(placement.groups, kMinPaneExtent) << "a tree column of 2 pixels is widened";
    EXPECT_EQ(placement.events, 350) << "half the restored height, not the screen's";
    EXPECT_FALSE(placement.toolbar);
    EXPECT_TRUE(placement.statusBar);
}

TEST(WindowPlacement, HiddenOrMaximisedKeepsTheLastNormalRectangle) {
    for (const int state : {kStateMinimized, kStateMaximized}) {
        SCOPED_TRACE(state);
        system::MemoryProfile profile;
        // This save has to come first, with no state given: it puts the normal rectangle in the
        // profile that the second save must leave alone. The profile is new for each state, so the
        // passes do not affect each other.
        ASSERT_TRUE(SavePlacement(profile, {.x = 1, .y = 2, .cx = 300, .cy = 200}));
        // Windows parks a minimised window at -32000, so restoring this rectangle would bring the
        // window back off the screen.
        ASSERT_TRUE(SavePlacement(profile, {.x = -32000,
                                            .y = -32000,
                                            .cx = 160,
                                            .cy = 28,
                                            .state = state,
                                            .groups = 90,
                                            .events = 120,
                                            .toolbar = false,
                                            .statusBar = true}));
        const WindowPlacement restored = LoadPlacement(profile, {1280, 800});
        EXPECT_EQ(restored.x, 1);
        EXPECT_EQ(restored.y, 2);
        EXPECT_EQ(restored.cx, 300);
        EXPECT_EQ(restored.cy, 200);
        EXPECT_EQ(restored.state, state);
        // Only the rectangle is held back; the state, pane sizes and bars come from the second
        // save.
        EXPECT_EQ(restored.groups, 90);
        EXPECT_EQ(restored.events, 120);
        EXPECT_FALSE(restored.toolbar);
    }
}

}  // namespace
}  // namespace torvik::ui
