// torvikd end to end: the demo project on the simulation server, served over XML-DA, read,
// written, browsed, its server shut down and reconnected by the watchdog, and the program
// ended by SIGTERM. Each test runs its own torvikd from a scratch program folder (a copy of
// the program and its web root, where the run log goes) on a copy of the demo project.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/hub_process.h"
#include "web/http_test_client.h"

namespace torvik::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest waits: start-up with its connection, a value change, a written value's return,
// the watchdog's period with a margin, and the clean end the service promises.
constexpr auto kStartupWait = 15s;
constexpr auto kValueWait = 5s;
constexpr auto kReconnectWait = 35s;
constexpr auto kExitWait = 3s;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> AllMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::string Envelope(const std::string& operation) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           operation + "</soap:Body></soap:Envelope>";
}

struct ItemValue {
    std::string value;    // the text of the Value element; empty when there is none
    std::string quality;  // the QualityField; "good" when the reply leaves it out
};

class HubEndToEndTest : public ::testing::Test {
protected:
    HubEndToEndTest() {
        for (const fs::path& folder : {m_program.parent_path(), m_home, m_runtime, m_work}) {
            fs::create_directories(folder);
        }
        fs::copy_file(TORVIKD_PATH, m_program);
        fs::copy(fs::path(TORVIK_SOURCE_DIR) / "www", m_program.parent_path() / "www",
                 fs::copy_options::recursive);
        fs::copy_file(kDemo, m_project);
    }
    ~HubEndToEndTest() override {
        m_hub.reset();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The environment of every torvikd of the test: its own profile and instance lock.
    std::vector<std::string> Environment() const {
        return {"HOME=" + m_home.string(), "XDG_RUNTIME_DIR=" + m_runtime.string(),
                "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    }
    std::vector<std::string> Arguments() const {
        return {"--foreground", "--port", "0", m_project.string()};
    }

    // Starts torvikd on the project copy with a port of the system's choice and waits until
    // it listens.
    void Start() {
        m_hub.emplace(m_program.string(), Arguments(), Environment());
        ASSERT_TRUE(m_hub->Started());
        const auto line = m_hub->WaitForLine("Web Server Listening Port:", kStartupWait);
        ASSERT_TRUE(line) << m_hub->Output();
        m_port = std::stoi(line->substr(line->rfind(':') + 1));
    }

    // The reply body of operation `name` with the request element `operation`.
    std::string Call(const std::string& name, const std::string& operation) const {
        return web::testing::Body(web::testing::Exchange(
            m_port, web::testing::PostRequest("/soap/" + name, Envelope(operation))));
    }

    ItemValue Read(const std::string& itemName) const {
        const std::string reply = Call(
            "Read", "<Read><ItemList><Items ItemName=\"" + itemName + "\"/></ItemList></Read>");
        std::smatch match;
        ItemValue item;
        if (std::regex_search(reply, match, std::regex("<Value[^>]*>([^<]*)</Value>"))) {
            item.value = match[1];
        }
        item.quality = std::regex_search(reply, match, std::regex("QualityField=\"([^\"]*)\""))
                           ? std::string(match[1])
                           : "good";
        return item;
    }

    // Reads `itemName` until `accept` takes its value or `timeout` has passed.
    template <class Accept>
    ItemValue ReadUntil(const std::string& itemName, std::chrono::milliseconds timeout,
                        Accept accept) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        ItemValue item = Read(itemName);
        while (!accept(item) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            item = Read(itemName);
        }
        return item;
    }

    // The ResultID of the written item, empty when the source server accepted the value.
    std::string Write(const std::string& itemName, const std::string& type,
                      const std::string& value) {
        return WriteValue(itemName, "<Value xsi:type=\"xsd:" + type + "\">" + value + "</Value>");
    }
    // The same with the whole "Value" element given.
    std::string WriteValue(const std::string& itemName, const std::string& valueElement) {
        const std::string reply =
            Call("Write", "<Write><ItemList><Items ItemName=\"" + itemName + "\">" + valueElement +
                              "</Items></ItemList></Write>");
        EXPECT_NE(reply.find("WriteResponse"), std::string::npos) << reply;
        std::smatch match;
        return std::regex_search(reply, match, std::regex("ResultID=\"([^\"]*)\""))
                   ? std::string(match[1])
                   : std::string();
    }

    // The "Value" element of a Read of `itemName` as the reply has it; empty when none.
    std::string ReadValueElement(const std::string& itemName) const {
        const std::string reply = Call(
            "Read", "<Read><ItemList><Items ItemName=\"" + itemName + "\"/></ItemList></Read>");
        std::smatch match;
        return std::regex_search(reply, match, std::regex("<Value[^>]*>[\\s\\S]*?</Value>"))
                   ? std::string(match[0])
                   : std::string();
    }

    // Every item name that Browse lists, following its continuation points.
    std::set<std::string> BrowseAll() const {
        std::set<std::string> names;
        std::string continuation;
        for (int page = 0; page < 100; ++page) {
            const std::string reply =
                Call("Browse", "<Browse ContinuationPoint=\"" + continuation + "\"/>");
            for (const std::string& name : AllMatches(reply, std::regex("ItemName=\"([^\"]*)\""))) {
                names.insert(name);
            }
            std::smatch match;
            if (!std::regex_search(reply, match, std::regex("ContinuationPoint=\"([^\"]+)\""))) {
                break;
            }
            continuation = match[1];
        }
        return names;
    }

    // Ramp.Double moves all the time: a good value that differs from one read before.
    void ExpectChangingValues() const {
        const ItemValue first = ReadUntil("Ramp.Double", kValueWait,
                                          [](const ItemValue& v) { return v.quality == "good"; });
        ASSERT_EQ(first.quality, "good") << first.value;
        const ItemValue later = ReadUntil("Ramp.Double", kValueWait, [&](const ItemValue& v) {
            return v.quality == "good" && v.value != first.value;
        });
        EXPECT_NE(later.value, first.value);
    }

    // SIGTERM ends it within the promised time with exit code 0.
    void Stop() {
        m_hub->Signal(SIGTERM);
        EXPECT_EQ(m_hub->WaitForExit(kExitWait), 0) << m_hub->Output();
    }

    // The text of the one run log beside the program (UTF-16LE, ASCII apart from item texts),
    // checked to be closed by its last line; empty when there is none.
    std::string RunLog() const {
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(m_program.parent_path())) {
            if (entry.path().extension() == ".log") {
                logs.push_back(entry.path());
            }
        }
        EXPECT_EQ(logs.size(), 1u);
        if (logs.empty()) {
            return {};
        }
        const std::string log = ReadFile(logs[0]);
        EXPECT_EQ(log.rfind("\xFF\xFE", 0), 0u);
        std::string ascii;
        for (std::size_t i = 2; i + 1 < log.size(); i += 2) {
            ascii += log[i + 1] == 0 ? log[i] : '?';
        }
        const std::string closing = ",Quit Application normally!\r\n";
        EXPECT_TRUE(ascii.size() >= closing.size() &&
                    ascii.compare(ascii.size() - closing.size(), closing.size(), closing) == 0)
            << ascii;
        return ascii;
    }

    static inline const fs::path kDemo = fs::path(TORVIK_SOURCE_DIR) / "examples" / "demo.o2w";
    const fs::path m_root = fs::temp_directory_path() /
                            ("torvik-e2e-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path m_program = m_root / "program" / "torvikd";
    const fs::path m_home = m_root / "home";
    const fs::path m_runtime = m_root / "run";
    const fs::path m_work = m_root / "work";
    const fs::path m_project = m_work / "demo.o2w";
    std::optional<HubProcess> m_hub;
    int m_port = 0;
};

TEST_F(HubEndToEndTest, ServesReadsWritesAndBrowsesTheDemoThenEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(Start());

    ExpectChangingValues();

    EXPECT_EQ(Write("Static.Long", "int", "1234"), "");
    EXPECT_EQ(Write("Static.ReadOnly", "int", "5"), "E_READONLY");  // refused by the server
    EXPECT_EQ(
        ReadUntil("Static.Long", kValueWait, [](const ItemValue& v) { return v.value == "1234"; })
            .value,
        "1234");

    const std::vector<std::string> demoItems =
        AllMatches(ReadFile(kDemo), std::regex("ItemID=\"([^\"]*)\""));
    ASSERT_FALSE(demoItems.empty());
    EXPECT_EQ(BrowseAll(), std::set<std::string>(demoItems.begin(), demoItems.end()));

    // A second copy says so and ends; the first one goes on serving.
    HubProcess second(m_program.string(), Arguments(), Environment());
    EXPECT_EQ(second.WaitForExit(kStartupWait), 1);
    EXPECT_TRUE(second.WaitForLine("torvikd: Another Torvik.exe is running!", kValueWait))
        << second.Output();
    EXPECT_EQ(Read("Static.Long").value, "1234");

    Stop();

    const std::string log = RunLog();
    EXPECT_NE(log.find("Web Server Listening Port:"), std::string::npos);

    // The service never saves the project.
    EXPECT_EQ(ReadFile(m_project), ReadFile(kDemo));
}

// An array of each array type of the simulation server's registers, written in the schema's
// type the hub reads it as (or another the register's type converts from), reads back equal.
TEST_F(HubEndToEndTest, WritesArraysOfEverySchemaTypeAndReadsThemBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectChangingValues();
    // The entries as a Value element of `type` and the Read reply's form of it.
    const auto array = [](const std::string& type, const std::string& entry,
                          std::initializer_list<const char*> entries) {
        std::string element = "<Value xsi:type=\"" + type + "\">\r\n";
        for (const char* text : entries) {
            element += "<" + entry + ">" + text + "</" + entry + ">\r\n";
        }
        return element + "</Value>";
    };
    const struct {
        const char* itemName;
        std::string written;
        std::string read;  // empty: as written
    } cases[] = {
        {"Static.ByteArray", "<Value xsi:type=\"xsd:base64Binary\">AQL/</Value>", ""},
        {"Static.CharArray", array("ArrayOfByte", "byte", {"-5", "127"}), ""},
        {"Static.WordArray", array("ArrayOfUnsignedShort", "unsignedShort", {"0", "65535"}), ""},
        {"Static.ShortArray", array("ArrayOfShort", "short", {"-300", "2", "7"}), ""},
        {"Static.DWordArray", array("ArrayOfUnsignedInt", "unsignedInt", {"4000000000"}), ""},
        {"Static.LongArray", array("ArrayOfInt", "int", {"-70000", "1"}), ""},
        {"Static.FloatArray", array("ArrayOfFloat", "float", {"0.5", "-INF"}), ""},
        {"Static.DoubleArray", array("ArrayOfDouble", "double", {"1.25", "NaN", "1e+300"}), ""},
        // The register's type decides: doubles become its ints.
        {"Static.LongArray", array("ArrayOfDouble", "double", {"2", "3"}),
         array("ArrayOfInt", "int", {"2", "3"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemName);
        EXPECT_EQ(WriteValue(c.itemName, c.written), "");
        const std::string expected = c.read.empty() ? c.written : c.read;
        const auto deadline = std::chrono::steady_clock::now() + kValueWait;
        std::string back = ReadValueElement(c.itemName);
        while (back != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            back = ReadValueElement(c.itemName);
        }
        EXPECT_EQ(back, expected);
    }
    // An entry that is no number, and one the register's type cannot hold.
    EXPECT_EQ(WriteValue("Static.LongArray", array("ArrayOfInt", "int", {"1", "x"})), "E_BADTYPE");
    EXPECT_EQ(WriteValue("Static.ShortArray", array("ArrayOfInt", "int", {"70000"})), "E_RANGE");
    EXPECT_EQ(ReadValueElement("Static.ShortArray"),
              array("ArrayOfShort", "short", {"-300", "2", "7"}));
    Stop();
}

TEST_F(HubEndToEndTest, WatchdogReconnectsAServerThatShutDown) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectChangingValues();
    std::size_t next = 0;
    ASSERT_TRUE(m_hub->WaitForLine("Connected to server 'Torvik.Simulation.1'", 0ms, 0, &next));

    Write("Control.RequestShutdown", "string", "end to end");
    ASSERT_TRUE(m_hub->WaitForLine("requested shutdown", kValueWait, next, &next))
        << m_hub->Output();
    ASSERT_TRUE(m_hub->WaitForLine("Disconnected from server 'Torvik.Simulation.1'", kValueWait,
                                   next, &next))
        << m_hub->Output();

    ASSERT_TRUE(m_hub->WaitForLine("Connected to server 'Torvik.Simulation.1'", kReconnectWait,
                                   next, &next))
        << m_hub->Output();
    // Every group is created again with its items; the last one of the list comes last.
    EXPECT_TRUE(m_hub->WaitForLine("Added 2 items to group 'Control'", kValueWait, next))
        << m_hub->Output();
    // Values flow again once the server is back.
    ExpectChangingValues();

    Stop();
    EXPECT_EQ(ReadFile(m_project), ReadFile(kDemo));
}

TEST_F(HubEndToEndTest, SpeaksTheChosenLanguageAndSaysWhenItsModuleIsMissing) {
    const fs::path profile = m_home / ".config" / "Torvik" / "Torvik.ini";
    fs::create_directories(profile.parent_path());
    const auto runWithLanguage = [&](int language, const std::vector<std::string>& lines) {
        std::ofstream(profile) << "[Setting]\nLanguage=" << language << "\n";
        m_hub.emplace(m_program.string(), Arguments(), Environment());
        for (const std::string& line : lines) {
            EXPECT_TRUE(m_hub->WaitForLine(line, kStartupWait)) << m_hub->Output();
        }
        Stop();
    };
    // French has no module beside the program: English, and a line that says so.
    runWithLanguage(0x040C, {"The language module for 'fr_FR' was not found; English is used.",
                             "Connected to server 'Torvik.Simulation.1'."});

    fs::create_directories(m_program.parent_path() / "Lang");
    fs::copy_file(fs::path(TORVIK_LANG_BUILD_DIR) / "de_DE.mo",
                  m_program.parent_path() / "Lang" / "de_DE.mo");
    runWithLanguage(0x0407,
                    {"Mit Server 'Torvik.Simulation.1' verbunden.", "Webserver wartet auf Port:"});
    EXPECT_EQ(m_hub->Output().find("language module"), std::string::npos);
}

TEST_F(HubEndToEndTest, EndsWithinItsPromiseWhileTheServerStalls) {
    // The demo with the simulation's stall switch in its control group.
    std::string project = ReadFile(kDemo);
    const std::string help = "ItemID=\"Control.Help\"";
    const std::size_t line = project.find('\n', project.find(help)) + 1;
    project.insert(line,
                   "<Item ID=\"900\" AccessPath=\"\" ItemID=\"Control.StopAnsweringSeconds\" "
                   "Active=\"1\" DataType=\"3\" AccessRights=\"3\" Description=\"\"/>\n");
    std::ofstream(m_project, std::ios::binary) << project;
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectChangingValues();

    // Every call of the server waits two minutes from now on.
    EXPECT_EQ(Write("Control.StopAnsweringSeconds", "int", "120"), "");
    Stop();

    EXPECT_NE(RunLog().find("ending without waiting for them"), std::string::npos);
}

}  // namespace
}  // namespace torvik::e2e
