// Parse speed of CXmlDocument on a 10 MB document shaped like a project file (many elements,
// each with several attributes), beside libxml2's xmlReadMemory and pugixml's load_buffer on
// the same bytes; loading a 100000-item project file beside pugixml's load_file (pugixml and
// libxml2 where installed; bench/compare/run prints the ratios); the cost of loading and
// walking every element with the cursor at two sizes, which should grow linearly; building a
// project document; and texts made to slow a parser down. Throughput is counted in bytes of
// the UTF-8 text (characters for the hostile texts).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/utf.h"
#include "xml/xml_document.h"

#ifdef TORVIK_BENCH_WITH_LIBXML2
#include <libxml/parser.h>
#endif
#ifdef TORVIK_BENCH_WITH_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

using torvik::xml::CXmlDocument;

constexpr std::size_t kParseDocumentBytes = 10 << 20;

// A project file with `items` items: servers of groups of 100 items, CR LF after every tag.
std::string ProjectText(std::size_t items, std::size_t minimumBytes = 0) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    text += "<Torvik EnableWeb=\"1\" IsAsyn20=\"0\">\r\n<Servers>\r\n";
    std::size_t item = 0;
    for (std::size_t server = 0; item < items || text.size() < minimumBytes; ++server) {
        text += "<Server ID=\"" + std::to_string(server) +
                "\" ProgID=\"Sim.Server.1\" RemoteMachine=\"\">\r\n<Groups>\r\n";
        for (int group = 0; group < 10 && (item < items || text.size() < minimumBytes); ++group) {
            text += "<Group ID=\"" + std::to_string(group) + "\" Name=\"Group &amp; " +
                    std::to_string(group) +
                    "\" UpdateRate=\"1000\" LanguageID=\"1033\" Bias=\"0\" Deadband=\"0.5\" "
                    "Active=\"1\" UpdateMethod=\"2\">\r\n<Items>\r\n";
            for (int i = 0; i < 100; ++i, ++item) {
                text += "<Item ID=\"" + std::to_string(item) +
                        "\" AccessPath=\"\" ItemID=\"Plant.Line" + std::to_string(item % 17) +
                        ".Sensor" + std::to_string(item) +
                        "\" Active=\"1\" DataType=\"5\" AccessRights=\"3\" "
                        "Description=\"Temperature &lt;&#176;C&gt;\"/>\r\n";
            }
            text += "</Items>\r\n</Group>\r\n";
        }
        text += "</Groups>\r\n</Server>\r\n";
    }
    text += "</Servers>\r\n</Torvik>\r\n";
    return text;
}

const std::string& ParseDocument() {
    static const std::string text = ProjectText(0, kParseDocumentBytes);
    return text;
}

void BM_CXmlDocumentFromUtf8(benchmark::State& state) {
    const std::string& bytes = ParseDocument();
    for (auto _ : state) {
        CXmlDocument doc;
        bool wellFormed = doc.SetDocumentText(torvik::text::Utf8ToWide(bytes));
        benchmark::DoNotOptimize(wellFormed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CXmlDocumentFromUtf8)->Unit(benchmark::kMillisecond);

void BM_CXmlDocumentParseOnly(benchmark::State& state) {
    const std::string& bytes = ParseDocument();
    const std::wstring text = torvik::text::Utf8ToWide(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::wstring copy = text;
        CXmlDocument doc;
        state.ResumeTiming();
        bool wellFormed = doc.SetDocumentText(std::move(copy));
        benchmark::DoNotOptimize(wellFormed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CXmlDocumentParseOnly)->Unit(benchmark::kMillisecond);

#ifdef TORVIK_BENCH_WITH_LIBXML2
void BM_LibXml2ReadMemory(benchmark::State& state) {
    const std::string& bytes = ParseDocument();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "bench.xml",
                                      nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LibXml2ReadMemory)->Unit(benchmark::kMillisecond);
#endif

#ifdef TORVIK_BENCH_WITH_PUGIXML
void BM_PugixmlLoadBuffer(benchmark::State& state) {
    const std::string& bytes = ParseDocument();
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result result =
            doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PugixmlLoadBuffer)->Unit(benchmark::kMillisecond);
#endif

// A project file of 100000 items as the program writes it: UTF-8 with a byte-order mark.
class ProjectFile {
public:
    ProjectFile()
        : m_path(std::filesystem::temp_directory_path() /
                 ("torvik-xml-bench-" + std::to_string(::getpid()) + ".o2w")) {
        std::ofstream(m_path, std::ios::binary) << "\xEF\xBB\xBF" << ProjectText(100000);
    }
    ~ProjectFile() { std::filesystem::remove(m_path); }
    const std::filesystem::path& Path() const { return m_path; }
    std::int64_t Bytes() const { return static_cast<std::int64_t>(file_size(m_path)); }

private:
    std::filesystem::path m_path;
};

void BM_CXmlDocumentLoadProjectFile(benchmark::State& state) {
    const ProjectFile file;
    for (auto _ : state) {
        CXmlDocument doc;
        bool wellFormed = doc.LoadFile(file.Path());
        benchmark::DoNotOptimize(wellFormed);
    }
    state.SetBytesProcessed(state.iterations() * file.Bytes());
}
BENCHMARK(BM_CXmlDocumentLoadProjectFile)->Unit(benchmark::kMillisecond);

#ifdef TORVIK_BENCH_WITH_PUGIXML
void BM_PugixmlLoadProjectFile(benchmark::State& state) {
    const ProjectFile file;
    for (auto _ : state) {
        pugi::xml_document doc;
        const pugi::xml_parse_result result = doc.load_file(file.Path().c_str());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(state.iterations() * file.Bytes());
}
BENCHMARK(BM_PugixmlLoadProjectFile)->Unit(benchmark::kMillisecond);
#endif

// Texts a web client could send to make a parser slow: each must parse in linear time.
std::wstring HostileText(int kind, std::size_t size) {
    const wchar_t* const units[] = {
        L"<d>",                // deep nesting, never closed
        L"<d></x>",            // deep nesting, each level followed by an end tag matching nothing
        L"<!DOCTYPE a",        // declarations cut short by a later "]"
        L"<a b='",             // a quote that never closes
        L"< & &#x; &amp <!-",  // malformed markup and references
    };
    std::wstring text;
    while (text.size() < size)
        text += units[kind];
    if (kind == 2)
        text += L"]";
    return text;
}

void BM_ParseHostile(benchmark::State& state) {
    const std::wstring text = HostileText(static_cast<int>(state.range(0)), 1 << 20);
    for (auto _ : state) {
        CXmlDocument doc;
        bool wellFormed = doc.SetDocumentText(text);
        benchmark::DoNotOptimize(wellFormed);
        wellFormed = doc.FindElement() && doc.GetElementText().empty();
        benchmark::DoNotOptimize(wellFormed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Visits every element depth first, reading one attribute of each; returns the count.
std::size_t WalkAll(CXmlDocument& doc) {
    std::size_t visited = 0;
    doc.ResetPositions();
    for (;;) {
        if (doc.FindElement()) {
            ++visited;
            benchmark::DoNotOptimize(doc.GetAttribute(L"ID"));
            doc.EnterElement();
        } else if (!doc.LeaveElement()) {
            return visited;
        }
    }
}

void ReportPerElement(benchmark::State& state, std::size_t visited, std::size_t bytes) {
    state.counters["elements"] = static_cast<double>(visited);
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(visited) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Loads (parses the wide text of) a document of state.range(0) items and walks it.
void BM_LoadAndWalk(benchmark::State& state) {
    const std::string bytes = ProjectText(static_cast<std::size_t>(state.range(0)));
    const std::wstring text = torvik::text::Utf8ToWide(bytes);
    std::size_t visited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::wstring copy = text;
        CXmlDocument doc;
        state.ResumeTiming();
        doc.SetDocumentText(std::move(copy));
        visited = WalkAll(doc);
    }
    ReportPerElement(state, visited, bytes.size());
}
BENCHMARK(BM_LoadAndWalk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The walk alone over a loaded document of state.range(0) items.
void BM_WalkOnly(benchmark::State& state) {
    const std::string bytes = ProjectText(static_cast<std::size_t>(state.range(0)));
    CXmlDocument doc;
    doc.SetDocumentText(torvik::text::Utf8ToWide(bytes));
    std::size_t visited = 0;
    for (auto _ : state)
        visited = WalkAll(doc);
    ReportPerElement(state, visited, bytes.size());
}
BENCHMARK(BM_WalkOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Builds a project document of state.range(0) items the way the project writer does: add,
// set attributes, enter, leave.
void BM_BuildProject(benchmark::State& state) {
    const auto items = static_cast<int>(state.range(0));
    std::size_t length = 0;
    for (auto _ : state) {
        CXmlDocument doc;
        doc.SetDocumentText(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
        doc.AddElement(L"Torvik");
        doc.SetAttribute(L"EnableWeb", 1);
        doc.EnterElement();
        doc.AddElement(L"Items");
        doc.EnterElement();
        for (int i = 0; i < items; ++i) {
            doc.AddElement(L"Item");
            doc.SetAttribute(L"ID", i);
            doc.SetAttribute(L"ItemID", L"Plant.Line.Sensor");
            doc.SetAttribute(L"Description", L"Temperature <\u00b0C>");
        }
        doc.LeaveElement();
        doc.LeaveElement();
        length = doc.DocumentText().size();
    }
    state.counters["characters"] = static_cast<double>(length);
    state.counters["ns_per_item"] =
        benchmark::Counter(static_cast<double>(items) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildProject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
