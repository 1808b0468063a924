// File: app/update_hint.h
//
// The numbered notifications with which the document announces every change of the project to
// its views. A hint carries its number and, where the number says so, the record concerned:
//
//   void OnUpdate(const UpdateHint& hint) override {
//       if (hint.number == kHintGroupAdded) tree.Insert(*hint.group);
//   }
#pragma once

#include <span>

namespace torvik::app {

class CVGroup;
class CVItem;
class CVServer;

enum HintNumber : int {
    kHintServerAdded = 1000,        // server
    kHintServerRemoving = 1001,     // server, about to be destroyed
    kHintServerSelected = 1002,     // server
    kHintGroupAdded = 1020,         // group
    kHintGroupRemoving = 1021,      // group, about to be removed
    kHintGroupItemsChanged = 1022,  // group: its item list changed, or it was selected
    kHintServerConnected = 1023,    // server, added and connected
    kHintItemsAdded = 1040,         // items, all of the current group
    kHintItemChanged = 1042,        // item, its settings changed
    kHintProjectLoaded = 1060,      // the first server of the list
    kHintProjectEmptying = 1061,    // none
    kHintRedrawTree = 1062,         // none
    kHintRedrawItems = 1063,        // none
};

struct UpdateHint {
    int number = 0;
    CVServer* server = nullptr;
    CVGroup* group = nullptr;
    CVItem* item = nullptr;
    std::span<CVItem* const> items{};
};

// A view of the document. Called on the user-interface thread, synchronously from the
// operation that changes the project; a view must not change the project from inside.
class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    virtual void OnUpdate(const UpdateHint& hint) = 0;
};

}  // namespace torvik::app
