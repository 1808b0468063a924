// File: ui/views/view_images.h
//
// The small pictures of the tree and the item list, drawn in code so that they scale with
// nothing and need no files beside the program.
//   tree (16 pixels): 0 server connected, 1 the same, 2 group active, 3 group inactive,
//                     4 and 5 their selected forms, 6 server not connected, 7 group not
//                     connected
//   list (14 pixels): 0 item added and active, 1 added and inactive, 2 not added
//
// User-interface thread only.
#pragma once

#include <wx/imaglist.h>

namespace torvik::ui {

inline constexpr int kServerConnectedImage = 0;
inline constexpr int kGroupActiveImage = 2;
inline constexpr int kGroupInactiveImage = 3;
inline constexpr int kGroupActiveSelectedImage = 4;
inline constexpr int kGroupInactiveSelectedImage = 5;
inline constexpr int kServerNotConnectedImage = 6;
inline constexpr int kGroupNotConnectedImage = 7;

// New image lists; the caller (the control, with AssignImageList) owns them.
wxImageList* MakeTreeImages();
wxImageList* MakeItemImages();

}  // namespace torvik::ui
