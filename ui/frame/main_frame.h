// File: ui/frame/main_frame.h
//
// CMainFrame: the single top-level window of the desktop program. Menu bar, toolbar and a
// three-pane status bar (message, item count, a fixed line) around two nested splitters:
// the server and group tree at the top left, the item list at the top right and the event
// log across the bottom. It routes commands so that a view's commands work while another
// pane has the focus (ui/frame/frame_panes.h), handles the messages other threads post to
// the user-interface thread, and hosts the running hub (ui/frame/frame_hub.h).
//
//   CMainFrame* frame = new CMainFrame({.document = &document, .profile = &profile,
//                                       .loop = &loop, .eventLog = &model, .hub = &hub,
//                                       .panes = StandardPanes()});
//   frame->Show();
//
// User-interface thread only.
#pragma once

#include <wx/frame.h>

#include <array>
#include <filesystem>
#include <optional>

#include "ui/core/pane.h"
#include "ui/frame/frame_hub.h"
#include "ui/frame/frame_panes.h"

class wxSplitterWindow;

namespace torvik::ui {

class CVEventView;
class EventLogModel;

struct MainFrameServices {
    app::CVDocument* document = nullptr;   // required
    system::IProfile* profile = nullptr;   // required: placement and the panes' settings
    system::IMessageLoop* loop = nullptr;  // required: the frame becomes its message handler
    EventLogModel* eventLog = nullptr;     // required: what the event view shows
    IFrameHub* hub = nullptr;              // null: a frame without a running hub
    FramePanes panes;                      // empty slots get placeholders
    // Where the event view writes the run log when it is destroyed; none: no run log.
    std::optional<std::filesystem::path> runLogFolder;
};

class CMainFrame final : public wxFrame {
public:
    explicit CMainFrame(MainFrameServices services);
    ~CMainFrame() override;

    wxWindow* PaneWindow(Pane pane) const;
    CVEventView* EventView() const { return m_eventView; }
    // The pane that has, or last had, the focus.
    Pane ActivePane() const { return m_activePane; }
    // Gives `pane` the focus.
    void ActivatePane(Pane pane);

    wxSplitterWindow* InnerSplitter() const { return m_innerSplitter; }
    wxSplitterWindow* OuterSplitter() const { return m_outerSplitter; }

    // A message posted to the user-interface thread (ui/core/command_ids.h).
    void HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam);

protected:
    // Command routing: the active pane is offered a command or update before the frame,
    // the other panes after it.
    bool TryBefore(wxEvent& event) override;
    bool TryAfter(wxEvent& event) override;

private:
    void CreatePanes();
    void CreateStatusPanes();
    std::optional<Pane> PaneOf(const wxWindow* window) const;
    bool OfferToPane(Pane pane, wxEvent& event);
    void OnChildFocus(wxChildFocusEvent& event);

    MainFrameServices m_services;
    wxSplitterWindow* m_outerSplitter = nullptr;  // row 0: m_innerSplitter, row 1: events
    wxSplitterWindow* m_innerSplitter = nullptr;  // column 0: tree, column 1: items
    std::array<wxWindow*, 3> m_panes{};           // by Pane
    CVEventView* m_eventView = nullptr;
    Pane m_activePane = Pane::kTree;
    // Set while a command is offered to a pane, so that its way back up to the frame does
    // not offer it again.
    bool m_routing = false;
};

}  // namespace torvik::ui
