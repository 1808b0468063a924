// The item list on a real window with a group of 100000 items: selecting the group (fill,
// sort by ItemID and the first paint), one refresh tick with its repaint (for 100 and for
// 100000 rows: the cost must not grow with the group), and a header click that sorts by
// value. Times are the user-interface thread's CPU time. Needs a display (run-under-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/document.h"
#include "platform/system/profile.h"
#include "ui/core/item_rows.h"
#include "ui/views/item_view.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

namespace torvik::ui {
namespace {

void Pump() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int turn = 0; turn < 50; ++turn) {
        while (loop->Pending())
            loop->Dispatch();
        loop->DispatchTimeout(2);
        loop->ProcessIdle();
    }
}

// A document whose one server has one group of `count` added items with changing values, and
// an item list in a shown frame. The items are made directly: no source server takes part.
class LargeGroupList {
public:
    explicit LargeGroupList(std::size_t count) {
        auto* server = new app::CVServer;
        server->SetProgID(L"Bench.Server");
        m_document.InsertServer(server, false);
        m_group = new app::CVGroup(server);
        m_group->SetName(L"Large");
        server->LinkGroup(m_group);
        for (std::size_t i = 0; i < count; ++i) {
            auto* item = new app::CVItem(m_group);
            item->SetItemID(L"Plant.Line" + std::to_wstring(i % 97) + L".Tag" + std::to_wstring(i));
            item->SetAdded(true);
            item->SetActive(1);
            (void)item->UpdateValue(com::Variant(static_cast<double>((i * 7919) % 100003) / 7.0),
                                    0xC0);
            m_group->LinkItem(item);
        }
        m_frame =
            new wxFrame(nullptr, wxID_ANY, "Item view bench", wxPoint(0, 0), wxSize(1000, 700));
        m_list = new CVItemView(m_frame, {.document = &m_document,
                                          .client = {},
                                          .profile = &m_profile,
                                          .dialogs = {},
                                          .nextPane = {}});
        m_frame->Show();
        Pump();
        m_document.SetCurrentGroup(m_group);
    }
    void Select() {
        m_document.UpdateAllViews({.number = app::kHintGroupItemsChanged, .group = m_group});
        m_list->Update();
    }
    CVItemView& List() { return *m_list; }

private:
    system::MemoryProfile m_profile;
    app::CVDocument m_document;
    app::CVGroup* m_group = nullptr;
    wxFrame* m_frame = nullptr;
    CVItemView* m_list = nullptr;
};

// Made once and left to the end of the process: the toolkit destroys the windows itself.
LargeGroupList& Large() {
    static auto* list = new LargeGroupList(100000);
    return *list;
}

void BM_SelectGroupFillsTheList(benchmark::State& state) {
    LargeGroupList& large = Large();
    for (auto _ : state)
        large.Select();
    state.counters["rows"] = static_cast<double>(large.List().GetItemCount());
    state.counters["bytes_per_row"] =
        static_cast<double>(large.List().Rows().Items().capacity() * sizeof(app::CVItem*)) /
        static_cast<double>(large.List().Rows().Count());
}
BENCHMARK(BM_SelectGroupFillsTheList)->Unit(benchmark::kMillisecond);

// rows: the group's size; changing: how many of the visible rows got a new value since the
// last tick (each of them repaints), 100 for every visible row.
void BM_RefreshTick(benchmark::State& state) {
    static auto* small = new LargeGroupList(100);
    LargeGroupList& list = state.range(0) == 100 ? *small : Large();
    const long changing = state.range(1);
    list.Select();
    CVItemView& view = list.List();
    view.RefreshVisibleRows();
    view.Update();
    double tick = 0;
    for (auto _ : state) {
        if (changing > 0) {
            state.PauseTiming();
            const long top = view.GetTopItem();
            const long end =
                top + std::min(changing, static_cast<long>(view.GetCountPerPage()) + 1);
            for (long row = top; row < end; ++row) {
                if (app::CVItem* item = view.Rows().At(static_cast<std::size_t>(row)))
                    (void)item->UpdateValue(com::Variant(tick), 0xC0);
            }
            tick += 1;
            state.ResumeTiming();
        }
        view.RefreshVisibleRows();
        view.Update();  // the repaint the tick causes, on this thread
    }
}
BENCHMARK(BM_RefreshTick)
    ->ArgNames({"rows", "changing"})
    ->Args({100, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 5})
    ->Args({100, 100})
    ->Args({100000, 100})
    ->Unit(benchmark::kMicrosecond);

void BM_HeaderClickSortsByValue(benchmark::State& state) {
    LargeGroupList& large = Large();
    large.Select();
    for (auto _ : state) {
        wxListEvent click(wxEVT_LIST_COL_CLICK, large.List().GetId());
        click.SetEventObject(&large.List());
        click.m_col = kValueColumn;
        large.List().GetEventHandler()->ProcessEvent(click);
        large.List().Update();
    }
}
BENCHMARK(BM_HeaderClickSortsByValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::ui

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start wxWidgets: is DISPLAY set to a running X server?\n");
        return 1;
    }
    {
        auto loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopActivator activate(loop.get());
        benchmark::RunSpecifiedBenchmarks();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
