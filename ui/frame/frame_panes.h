// File: ui/frame/frame_panes.h
//
// How the main frame gets its two upper panes: the server and group tree (top left) and the
// item list (top right) are made by factories, so that the views live in their own folders
// and tests can put simple windows there. StandardPanes() is the one place that names the
// program's views; a slot left empty gets a placeholder window. What a pane must do to take
// part in command routing and pane switching: ui/core/pane.h.
//
//   FramePanes panes = StandardPanes();
//   panes.makeTree = [](wxWindow* parent, const PaneContext& context) -> wxWindow* {
//       return new CVGroupView(parent, context);
//   };
//
// User-interface thread only.
#pragma once

#include <functional>

#include "ui/core/pane.h"

class wxWindow;

namespace torvik::ui {

// Makes a pane as a child of `parent` (a splitter); must not return null.
using PaneFactory = std::function<wxWindow*(wxWindow* parent, const PaneContext& context)>;

struct FramePanes {
    PaneFactory makeTree;   // servers and groups
    PaneFactory makeItems;  // the current group's items
};

// The panes of the desktop program.
FramePanes StandardPanes();

// A window that stands in for a pane that is not built yet: it shows `caption`, takes the
// focus and passes Tab on, so that pane switching and command routing work with it.
wxWindow* MakePlaceholderPane(wxWindow* parent, const PaneContext& context, const wchar_t* caption);

}  // namespace torvik::ui
