#include "ui/frame/main_frame.h"

#include <wx/splitter.h>
#include <wx/statusbr.h>

#include "platform/system/message_loop.h"
#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/eventview/event_view.h"

namespace torvik::ui {
namespace {

constexpr unsigned kApplicationTitle = 57344;  // "Torvik"
constexpr unsigned kReadyText = 57345;         // "Ready"
constexpr unsigned kFixedStatusText = 104;

// Status bar: the message pane stretches; the item count and the fixed line start at these
// widths and are fitted to their texts.
constexpr int kItemCountPaneWidth = 64;
constexpr int kFixedPaneWidth = 400;

wxString Text(unsigned id) {
    return wxString(system::LoadString(id));
}

bool IsRoutedCommand(const wxEvent& event) {
    return event.GetEventType() == wxEVT_MENU || event.GetEventType() == wxEVT_UPDATE_UI;
}

}  // namespace

CMainFrame::CMainFrame(MainFrameServices services)
    : wxFrame(nullptr, wxID_ANY, Text(kApplicationTitle), wxDefaultPosition,
              wxGetDisplaySize() / 2),
      m_services(std::move(services)) {
    CreateStatusPanes();
    CreatePanes();
    m_services.loop->SetMessageHandler(
        [this](system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
            HandleMessage(message, wParam, lParam);
        });
    Bind(wxEVT_CHILD_FOCUS, &CMainFrame::OnChildFocus, this);
}

CMainFrame::~CMainFrame() {
    m_services.loop->SetMessageHandler({});
}

void CMainFrame::CreateStatusPanes() {
    wxStatusBar* bar = CreateStatusBar(3, wxSTB_DEFAULT_STYLE);
    const int widths[] = {-1, kItemCountPaneWidth, kFixedPaneWidth};
    bar->SetStatusWidths(3, widths);
    const int styles[] = {wxSB_FLAT, wxSB_NORMAL, wxSB_NORMAL};
    bar->SetStatusStyles(3, styles);
    SetStatusText(Text(kReadyText), 0);
    SetStatusText(Text(kFixedStatusText), 2);
}

void CMainFrame::CreatePanes() {
    const wxSize client = GetClientSize();
    m_outerSplitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, client, wxSP_3D | wxSP_LIVE_UPDATE);
    m_innerSplitter = new wxSplitterWindow(m_outerSplitter, wxID_ANY, wxDefaultPosition,
                                           wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE);
    m_outerSplitter->SetMinimumPaneSize(10);
    m_innerSplitter->SetMinimumPaneSize(10);

    const PaneContext context{*m_services.document, *m_services.profile, *m_services.loop};
    const auto make = [&](const PaneFactory& factory, const wchar_t* caption) {
        return factory ? factory(m_innerSplitter, context)
                       : MakePlaceholderPane(m_innerSplitter, context, caption);
    };
    m_panes[static_cast<int>(Pane::kTree)] = make(m_services.panes.makeTree, L"Servers and groups");
    m_panes[static_cast<int>(Pane::kItems)] = make(m_services.panes.makeItems, L"Items");
    m_eventView = new CVEventView(m_outerSplitter, {.model = m_services.eventLog,
                                                    .profile = m_services.profile,
                                                    .loop = m_services.loop,
                                                    .runLogFolder = m_services.runLogFolder});
    m_panes[static_cast<int>(Pane::kEvents)] = m_eventView;

    m_innerSplitter->SplitVertically(PaneWindow(Pane::kTree), PaneWindow(Pane::kItems),
                                     client.x / 2);
    m_outerSplitter->SplitHorizontally(m_innerSplitter, m_eventView, 3 * client.y / 4);
    // Growing the window grows the upper panes; the event log keeps its height.
    m_outerSplitter->SetSashGravity(1.0);
}

wxWindow* CMainFrame::PaneWindow(Pane pane) const {
    return m_panes[static_cast<int>(pane)];
}

std::optional<Pane> CMainFrame::PaneOf(const wxWindow* window) const {
    for (; window != nullptr && window != this; window = window->GetParent()) {
        for (const Pane pane : {Pane::kTree, Pane::kItems, Pane::kEvents}) {
            if (window == PaneWindow(pane)) {
                return pane;
            }
        }
    }
    return std::nullopt;
}

void CMainFrame::ActivatePane(Pane pane) {
    m_activePane = pane;
    PaneWindow(pane)->SetFocus();
}

void CMainFrame::OnChildFocus(wxChildFocusEvent& event) {
    if (const auto pane = PaneOf(event.GetWindow())) {
        m_activePane = *pane;
    }
    event.Skip();
}

void CMainFrame::HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
    if (message == kMsgNextPane) {
        if (const auto from = PaneOf(reinterpret_cast<const wxWindow*>(lParam));
            from && reinterpret_cast<const wxWindow*>(lParam) == PaneWindow(*from)) {
            ActivatePane(NextPane(*from));
        }
        return;
    }
    if (m_services.hub != nullptr) {
        m_services.hub->HandleMessage(message, wParam, lParam);
    }
}

bool CMainFrame::OfferToPane(Pane pane, wxEvent& event) {
    wxWindow* window = PaneWindow(pane);
    if (window == nullptr) {
        return false;
    }
    m_routing = true;
    const bool handled = window->GetEventHandler()->ProcessEventLocally(event);
    m_routing = false;
    return handled;
}

bool CMainFrame::TryBefore(wxEvent& event) {
    if (!m_routing && IsRoutedCommand(event) && OfferToPane(m_activePane, event)) {
        return true;
    }
    return wxFrame::TryBefore(event);
}

bool CMainFrame::TryAfter(wxEvent& event) {
    if (!m_routing && IsRoutedCommand(event)) {
        for (const Pane pane : {Pane::kTree, Pane::kItems, Pane::kEvents}) {
            if (pane != m_activePane && OfferToPane(pane, event)) {
                return true;
            }
        }
    }
    return wxFrame::TryAfter(event);
}

}  // namespace torvik::ui
