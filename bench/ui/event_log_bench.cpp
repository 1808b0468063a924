// Logging must never wait for drawing: these measure the cost of one AddEvent (alone and
// with other threads logging), of one display tick that moves a full period's events, and
// of the texts of one row.
#include <benchmark/benchmark.h>

#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/local_clock.h"

namespace torvik::ui {
namespace {

SystemLocalClock g_clock;
DateTimeFormatter g_formatter;
EventLogModel g_model(g_formatter, g_clock);

// Threads share g_model; thread 0 drains it now and then, as the UI thread would.
void BM_AddEvent(benchmark::State& state) {
    std::size_t added = 0;
    for (auto _ : state) {
        g_model.AddEvent(1, L"Unable to read item 'Sim.Random.Int4' (HR = 80004005)");
        if (state.thread_index() == 0 && ++added % 1024 == 0) {
            benchmark::DoNotOptimize(g_model.DisplayPending());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddEvent)->Threads(1)->Threads(8)->UseRealTime();

void BM_DisplayTickOfFullPeriod(benchmark::State& state) {
    EventLogModel model(g_formatter, g_clock);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < EventLogModel::kMaxDisplayedEvents; ++i) {
            model.AddEvent(0, L"Item 'Sim.Random.Int4' added to group 'Fast'");
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.DisplayPending());
    }
    state.SetItemsProcessed(state.iterations() * EventLogModel::kMaxDisplayedEvents);
}
BENCHMARK(BM_DisplayTickOfFullPeriod);

void BM_RowTexts(benchmark::State& state) {
    EventLogModel model(g_formatter, g_clock);
    model.AddEvent(0, L"Server 'Sim' connected");
    (void)model.DisplayPending();
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.CellText(0, EventColumn::kDate));
        benchmark::DoNotOptimize(model.CellText(0, EventColumn::kTime));
        benchmark::DoNotOptimize(model.CellText(0, EventColumn::kText));
    }
}
BENCHMARK(BM_RowTexts);

}  // namespace
}  // namespace torvik::ui
