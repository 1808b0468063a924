// Item look-up, saving and loading on a project of 100000 items (10 servers of 10 groups of
// 1000 items each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/document.h"
#include "tests/common/find_by_walking.h"
#include "xml/xml_document.h"

#ifdef TORVIK_BENCH_WITH_PUGIXML
#include <pugixml.hpp>
#endif

namespace torvik::app {
namespace {

// The first three multiply to the 100000 items in the benchmark names, and kLookUps is the 1000
// there. LookUpNames also takes item numbers modulo a literal 1000, so a changed kItemsPerGroup
// has to be carried over to it and to the names.
constexpr int kServers = 10;
constexpr int kGroupsPerServer = 10;
constexpr int kItemsPerGroup = 1000;
constexpr int kLookUps = 1000;

// Used both to build the project and to make the look-up names, so a name made from indexes within
// the constants belongs to an existing item. The indexes 7, 1 and 259 give "Plant7.Unit1.Tag259";
// the words between the numbers keep the IDs of different indexes distinct.
std::wstring ItemIdOf(int server, int group, int item) {
    return L"Plant" + std::to_wstring(server) + L".Unit" + std::to_wstring(group) + L".Tag" +
           std::to_wstring(item);
}

// Fills the document from the inside out: a group gets its items before it is linked to its
// server, and a server is complete before it enters the document. The objects come from plain new
// and are handed on through the link and insert calls; nothing here deletes them.
void BuildProject(CVDocument& document) {
    for (int s = 0; s < kServers; ++s) {
        auto* server = new CVServer;
        server->SetProgID(L"Sim.Server." + std::to_wstring(s));
        for (int g = 0; g < kGroupsPerServer; ++g) {
            auto* group = new CVGroup(server);
            group->SetName(L"Group" + std::to_wstring(g));
            group->SetDeadband(0.5f);
            for (int i = 0; i < kItemsPerGroup; ++i) {
                auto* item = new CVItem(group);
                item->SetItemID(ItemIdOf(s, g, i));
                item->SetActive(1);
                item->SetAccessRights(3);
                item->SetDescription(L"benchmark item");
                group->LinkItem(item);
            }
            server->LinkGroup(group);
        }
        document.InsertServer(server, false);
    }
}

// Look-up names: hits in other letter case spread over the project, and one miss in ten.
std::vector<std::wstring> LookUpNames() {
    std::vector<std::wstring> names;
    for (int n = 0; n < kLookUps; ++n) {
        // The step 37 shares no factor with 1000, so the 1000 item numbers are all different and
        // jump about within the groups. For n = 7 the name is server 7, group 7 / 7 = 1, item 259.
        std::wstring name = ItemIdOf(n % kServers, (n / 7) % kGroupsPerServer, (n * 37) % 1000);
        // The miss is a real ID with a tail, so it differs from an existing item only at its end.
        // As n % 10 also picks the server, the misses derive from server 9 and the hits fall on
        // servers 0 to 8.
        if (n % 10 == 9) {
            name += L".missing";
        }
        // The stored IDs are in mixed case, so a hit such as "PLANT7.UNIT1.TAG259" depends on a
        // comparison that ignores case.
        for (wchar_t& c : name) {
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Only composes the path and creates nothing. The process ID keeps simultaneous runs apart, and
// `name` keeps the benchmarks of one run apart.
std::filesystem::path BenchFile(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("torvik-bench-") + std::to_string(::getpid()) + "-" + name);
}

void BM_FindItem1000On100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    const std::vector<std::wstring> names = LookUpNames();
    for (auto _ : state) {
        // Taken once per iteration and held over all 1000 look-ups, so its cost is in the timing
        // but spread thinly over them.
        std::lock_guard lock(document.ProjectLock());
        for (const std::wstring& name : names) {
            benchmark::DoNotOptimize(document.FindItem(name));
        }
    }
    // Turns the rate into look-ups per second; one iteration alone stands for kLookUps of them.
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_FindItem1000On100000Items)->Unit(benchmark::kMillisecond);

// What the index saves: the same look-ups as a walk over the lists.
void BM_WalkLists1000On100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    const std::vector<std::wstring> names = LookUpNames();
    for (auto _ : state) {
        for (const std::wstring& name : names) {
            benchmark::DoNotOptimize(test::FindByWalking(document, name));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
// A walk must pass all 100000 items before it can report a miss, so the 100 misses alone take ten
// million steps per iteration. The fixed count of two keeps the run short.
BENCHMARK(BM_WalkLists1000On100000Items)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Save100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    // Every iteration saves to this same path, so from the second one on the file already exists.
    const auto path = BenchFile("save.o2w");
    for (auto _ : state) {
        if (!document.SaveDocument(path)) {
            state.SkipWithError("save failed");
        }
    }
    // Read after the timed loop and before the removal, since it needs the last saved file.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Save100000Items)->Unit(benchmark::kMillisecond);

// Writes the benchmark project to a file each iteration with `write(document, path)`.
template <class Write>
void WriteProjectFile(benchmark::State& state, const char* fileName, Write write) {
    CVDocument document;
    BuildProject(document);
    const auto path = BenchFile(fileName);
    for (auto _ : state) {
        if (!write(document, path)) {
            state.SkipWithError("write failed");
        }
    }
    // Counts the size of the last file once per iteration, which holds because the project does
    // not change between writes.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

// The project text built and written to a file, without the flush to disk that a save adds.
void BM_WriteProjectFile100000Items(benchmark::State& state) {
    WriteProjectFile(state, "write.o2w",
                     [](const CVDocument& document, const std::filesystem::path& path) {
                         // A new document each time, so building the text is timed together with
                         // writing it.
                         xml::CXmlDocument xml;
                         xml.SetDocumentFlags(xml::kXmlUtf8Bom);
                         document.WriteProject(xml);
                         return xml.SaveFile(path);
                     });
}
BENCHMARK(BM_WriteProjectFile100000Items)->Unit(benchmark::kMillisecond);

#ifdef TORVIK_BENCH_WITH_PUGIXML
// The yardstick: the same elements and attributes as a pugixml tree, written with a mark and
// a line break after each element.
void WritePugixmlProject(const CVDocument& document, pugi::xml_document& xml) {
    pugi::xml_node root = xml.append_child("Torvik");
    root.append_attribute("EnableWeb").set_value(document.WebEnabled());
    root.append_attribute("IsAsyn20").set_value(document.WebWriteMode());
    pugi::xml_node servers = root.append_child("Servers");
    for (const CVServer* server = document.FirstServer(); server; server = server->Next()) {
        pugi::xml_node s = servers.append_child("Server");
        s.append_attribute("ID").set_value(server->Identity());
        s.append_attribute("ProgID").set_value(pugi::as_utf8(server->ProgID()).c_str());
        s.append_attribute("RemoteMachine")
            .set_value(pugi::as_utf8(server->RemoteMachine()).c_str());
        pugi::xml_node groups = s.append_child("Groups");
        for (const CVGroup* group = server->FirstGroup(); group; group = group->Next()) {
            pugi::xml_node g = groups.append_child("Group");
            g.append_attribute("ID").set_value(group->Identity());
            g.append_attribute("Name").set_value(pugi::as_utf8(group->Name()).c_str());
            g.append_attribute("UpdateRate").set_value(group->UpdateRate());
            g.append_attribute("LanguageID").set_value(group->LanguageID());
            g.append_attribute("Bias").set_value(group->Bias());
            g.append_attribute("Deadband").set_value(group->Deadband());
            g.append_attribute("Active").set_value(group->Active());
            g.append_attribute("UpdateMethod").set_value(group->UpdateMethod());
            pugi::xml_node items = g.append_child("Items");
            for (const CVItem* item = group->FirstItem(); item; item = item->Next()) {
                pugi::xml_node i = items.append_child("Item");
                i.append_attribute("ID").set_value(item->Identity());
                i.append_attribute("AccessPath")
                    .set_value(pugi::as_utf8(item->AccessPath()).c_str());
                i.append_attribute("ItemID").set_value(pugi::as_utf8(item->ItemID()).c_str());
                i.append_attribute("Active").set_value(item->Active());
                i.append_attribute("DataType").set_value(item->DataType());
                i.append_attribute("AccessRights").set_value(item->AccessRights());
                i.append_attribute("Description")
                    .set_value(pugi::as_utf8(item->Description()).c_str());
            }
        }
    }
}

void BM_PugixmlWriteProjectFile100000Items(benchmark::State& state) {
    WriteProjectFile(
        state, "pugixml.o2w", [](const CVDocument& document, const std::filesystem::path& path) {
            pugi::xml_document xml;
            WritePugixmlProject(document, xml);
            // The mark and the UTF-8 encoding match the kXmlUtf8Bom output of the other writer,
            // and format_indent starts each element on a new line.
            return xml.save_file(path.c_str(), "", pugi::format_indent | pugi::format_write_bom,
                                 pugi::encoding_utf8);
        });
}
BENCHMARK(BM_PugixmlWriteProjectFile100000Items)->Unit(benchmark::kMillisecond);
#endif

void BM_Load100000Items(benchmark::State& state) {
    const auto path = BenchFile("load.o2w");
    {
        CVDocument source;
        BuildProject(source);
        source.SaveDocument(path);
    }
    CVDocument document;
    for (auto _ : state) {
        // The same document is opened again each time, so later iterations also pay for replacing
        // the project already loaded. The count guards this: if an opening added to the old
        // servers, the second would give 20 instead of 10.
        if (!document.OpenDocument(path) || document.ServerCount() != kServers) {
            state.SkipWithError("open failed");
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Load100000Items)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::app
