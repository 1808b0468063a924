// Import of a 100000-row item list file: parsing alone, a full import that creates every
// item in an empty group, and one that changes every item of a group in place.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/document.h"
#include "app/group.h"
#include "app/server.h"
#include "platform/text/code_page.h"
#include "ui/csv/csv_item_file.h"
#include "ui/csv/csv_item_transfer.h"

namespace torvik::ui {
namespace {

constexpr int kRows = 100000;
constexpr unsigned kCodePage = text::kCodePageWindows1252;

std::wstring ItemIdOf(int row) {
    return L"Plant" + std::to_wstring(row % 10) + L".Unit" + std::to_wstring(row % 100) + L".Tag" +
           std::to_wstring(row);
}

// A file as an operator's spreadsheet would give it: some descriptions need quotes.
std::string SampleFile() {
    std::vector<CsvItemRow> rows;
    rows.reserve(kRows);
    for (int row = 1; row <= kRows; ++row) {
        rows.push_back({row, ItemIdOf(row), row % 2 ? L"Double" : L"Long Array",
                        row % 3 ? L"Pump, north \u00e4" : L"Level"});
    }
    return WriteCsvItemFile(rows, kCodePage).bytes;
}

// The sample file on disk for the whole run; removed at exit.
class SampleFileOnDisk {
public:
    SampleFileOnDisk()
        : m_path(std::filesystem::temp_directory_path() /
                 ("torvik_csv_bench_" + std::to_string(::getpid()) + ".csv")) {
        std::ofstream(m_path, std::ios::binary) << SampleFile();
    }
    ~SampleFileOnDisk() { std::filesystem::remove(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::filesystem::path& SampleFilePath() {
    static const SampleFileOnDisk s_file;
    return s_file.path();
}

struct Project {
    Project() {
        auto* server = new app::CVServer;
        document.InsertServer(server, false);
        group = new app::CVGroup(server);
        server->LinkGroup(group);
        document.SetCurrentGroup(group);
    }
    app::CVDocument document;
    app::CVGroup* group = nullptr;
};

void BM_ReadCsvItemFile(benchmark::State& state) {
    const std::string bytes = SampleFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadCsvItemFile(bytes, kCodePage));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadCsvItemFile)->Unit(benchmark::kMillisecond);

void BM_ImportNewItems(benchmark::State& state) {
    const auto path = SampleFilePath();
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<Project>();
        state.ResumeTiming();
        ImportItemsCsvFile(path, project->document, kCodePage);
        state.PauseTiming();
        if (project->group->ItemCount() != kRows) {
            state.SkipWithError("not every row became an item");
        }
        project.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportNewItems)->Unit(benchmark::kMillisecond);

void BM_ImportChangesExistingItems(benchmark::State& state) {
    const auto path = SampleFilePath();
    Project project;
    ImportItemsCsvFile(path, project.document, kCodePage);
    for (auto _ : state) {
        state.PauseTiming();
        // Undo what the import sets, so that every row changes its item again.
        for (app::CVItem* item = project.group->FirstItem(); item; item = item->Next()) {
            item->SetActive(0);
        }
        state.ResumeTiming();
        ImportItemsCsvFile(path, project.document, kCodePage);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportChangesExistingItems)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::ui
