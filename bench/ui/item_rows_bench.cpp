// The item list's rows without a window: sorting a large group by each kind of key, with the
// keys taken once per row.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/group.h"
#include "app/server.h"
#include "ui/core/item_rows.h"

namespace torvik::ui {
namespace {

// `count` added items with double values and update counts that differ from row to row.
struct LargeGroup {
    explicit LargeGroup(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            auto item = std::make_unique<app::CVItem>(&group);
            item->SetItemID(L"Plant.Line" + std::to_wstring(i % 97) + L".Tag" + std::to_wstring(i));
            item->SetAdded(true);
            for (std::size_t u = 0; u <= i % 5; ++u)
                (void)item->UpdateValue(
                    com::Variant(static_cast<double>((i * 7919) % 100003) / 7.0), 0xC0);
            raw.push_back(item.get());
            items.push_back(std::move(item));
        }
    }
    app::CVServer server;
    app::CVGroup group{&server};
    std::vector<std::unique_ptr<app::CVItem>> items;
    std::vector<app::CVItem*> raw;
};

void BM_SortRows(benchmark::State& state) {
    static LargeGroup large(100000);
    ItemRows rows;
    rows.Append(large.raw);
    int order = 0;
    for (auto _ : state) {
        rows.Sort({.column = static_cast<int>(state.range(0)), .order = order});
        order = 1 - order;
    }
    state.counters["rows"] = static_cast<double>(rows.Count());
    state.counters["bytes_per_row"] =
        static_cast<double>(rows.Items().capacity() * sizeof(app::CVItem*)) /
        static_cast<double>(rows.Count());
}
BENCHMARK(BM_SortRows)
    ->ArgName("column")
    ->Arg(kItemIdColumn)
    ->Arg(kValueColumn)
    ->Arg(kUpdateCountColumn)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::ui
