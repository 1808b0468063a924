// The event view under a flood of events: another thread logs N events a second for ten
// seconds while the user-interface thread runs its event loop with the view's 100 ms display
// tick and a 10 ms probe timer. The probe's worst lateness says whether the window keeps
// answering. Needs a display: run it under tests/gui_support/run-under-xvfb.
//
//   tests/gui_support/run-under-xvfb build/bench/ui/event_view_flood
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system/profile.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/local_clock.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/wx_message_loop.h"

namespace torvik::ui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFloodDuration = std::chrono::seconds(10);
constexpr auto kProbePeriod = std::chrono::milliseconds(10);
// The logging thread adds its events in bursts this often.
constexpr auto kBurstPeriod = std::chrono::milliseconds(10);

// The logging thread alone writes events, while the user-interface thread writes the other fields.
// The struct has no lock, so events may be read only after the logging thread is joined.
struct FloodResult {
    double maxLateMs = 0;
    std::size_t probes = 0;
    std::size_t events = 0;
    std::size_t rows = 0;
};

// Runs one flood on the calling thread, which must be the user-interface thread, and returns when
// the probe sees that the logging thread is done. A rate of 0 still runs the full ten seconds and
// gives the lateness of an idle window.
FloodResult Flood(int eventsPerSecond) {
    SystemLocalClock clock;
    system::MemoryProfile profile;
    WxMessageLoop loop;
    EventLogModel model(DateTimeFormatter::Process(), clock);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Flood", wxPoint(20, 20), wxSize(900, 500));
    auto* view = new CVEventView(
        frame, {.model = &model, .profile = &profile, .loop = &loop, .runLogFolder = std::nullopt});
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();

    FloodResult result;
    wxEventLoop eventLoop;
    std::atomic<bool> done{false};
    // There are 1000 / 10 = 100 bursts a second, so 10000 events a second make 100 per burst. The
    // division drops the remainder, and a rate below 100 logs nothing.
    const int perBurst = eventsPerSecond / static_cast<int>(1000 / kBurstPeriod.count());
    std::thread logger([&] {
        const auto end = Clock::now() + kFloodDuration;
        auto next = Clock::now();
        while (next < end) {
            for (int i = 0; i < perBurst; ++i) {
                model.AddEvent(i % 10 == 0 ? app::kEventError : app::kEventInformation,
                               L"Asynchronous 2.0 transaction 00238E55 completed for 2 items "
                               L"on group 'Registers' (HR = 00000000).");
                ++result.events;
            }
            // The deadline moves by a fixed step and not from the current time, so a burst that
            // ran late is followed by the next with less sleep or none, and the average rate
            // holds.
            next += kBurstPeriod;
            std::this_thread::sleep_until(next);
        }
        done.store(true);
        wxWakeUpIdle();
    });

    wxTimer probe;
    auto last = Clock::now();
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        // Lateness counts from the previous tick, so one delay does not add to the ticks after it:
        // a tick 34 ms after the last is 24 ms late. An early tick gives a negative value, which
        // the maximum, starting at 0, ignores.
        const double late =
            std::chrono::duration<double, std::milli>(now - last - kProbePeriod).count();
        result.maxLateMs = std::max(result.maxLateMs, late);
        ++result.probes;
        last = now;
        // The loop is left from its own thread, at the first probe tick after the last burst.
        if (done.load()) {
            eventLoop.Exit();
        }
    });
    probe.Start(static_cast<int>(kProbePeriod.count()));
    // Taken again after Start so that the first tick is not charged for the set-up.
    last = Clock::now();
    eventLoop.Run();
    probe.Stop();
    logger.join();
    result.rows = view->DisplayedCount();
    // Destroy only schedules the deletion of a top-level window. The queued events and the pending
    // deletions are worked off here, because the view points to model, profile and loop, which are
    // locals that end with this function.
    frame->Destroy();
    while (eventLoop.Pending()) {
        eventLoop.Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    return result;
}

void BM_EventViewFlood(benchmark::State& state) {
    FloodResult result;
    for (auto _ : state) {
        result = Flood(static_cast<int>(state.range(0)));
    }
    state.counters["probe_max_late_ms"] = result.maxLateMs;
    state.counters["probes"] = static_cast<double>(result.probes);
    state.counters["events"] = static_cast<double>(result.events);
    state.counters["rows_shown"] = static_cast<double>(result.rows);
}
// One flood already lasts ten seconds, so the iteration count is fixed at 1.
BENCHMARK(BM_EventViewFlood)
    ->Arg(0)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace torvik::ui

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start wxWidgets: is DISPLAY set to a running X server?\n");
        return 1;
    }
    // SetActiveTarget returns the previous target, which the caller then owns. With the new one,
    // log messages go to stderr and open no dialog that would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
