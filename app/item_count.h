// File: app/item_count.h
//
// The process-wide total of items in all groups, shown in the status bar. Every link of an
// item into a group adds one, every unlink subtracts one, and a group that drops all its items
// at once subtracts its count in one call. Free-threaded.
#pragma once

namespace torvik::app {

// Adds `delta` (negative to subtract) to the total item count.
void AdjustItemCount(int delta);

// The current total item count.
int GetItemCount();

}  // namespace torvik::app
