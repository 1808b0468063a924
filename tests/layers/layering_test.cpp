// File: tests/layers/layering_test.cpp
//
// The include layering of the source tree: a layer includes only its own and lower layers
// (platform, remote, xml, opcserver, toolkit, servers, app, opcclient, web, hub, ui, main),
// ui/core stays free of wxWidgets, and only ui/ and the desktop program include the GUI
// part of wxWidgets (the others may use the base library's settings file and logging).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The position is the rank: a file may include headers of its own layer or of one earlier in this
// list, so the order matters. The names are also the top folders that SourceTreeKeepsIt walks; a
// folder missing here is neither scanned nor restricted.
const std::vector<std::string> kLayers = {"platform", "remote",  "xml", "opcserver",
                                          "toolkit",  "servers", "app", "opcclient",
                                          "web",      "hub",     "ui",  "main"};

// The headers of wxWidgets' base library that code outside ui/ may include.
const std::vector<std::string> kWxBaseHeaders = {"wx/fileconf.h", "wx/log.h", "wx/init.h",
                                                 "wx/string.h", "wx/config.h"};

// The files that make the desktop program, besides ui/.
const std::vector<std::string> kGuiPrograms = {"main/torvik.cpp"};

// The rank is the index in kLayers, so "platform" gives 0 and "app" gives 6. An unknown folder
// gives nothing, which LayeringViolation takes as "no rule applies" rather than as an error.
std::optional<std::size_t> RankOf(const std::string& layer) {
    const auto found = std::find(kLayers.begin(), kLayers.end(), layer);
    if (found == kLayers.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - kLayers.begin());
}

// "app/item.h" gives "app". Without a slash, find returns npos and substr keeps the whole text, so
// a bare "hub_fakes.h" stays as it is and has no rank.
std::string FirstFolder(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Why `file` (relative to the source root) may not include `header` (as written between
// the quotes or angle brackets); nothing when it may.
std::optional<std::string> LayeringViolation(const std::string& file, const std::string& header,
                                             bool angled) {
    const auto fileRank = RankOf(FirstFolder(file));
    if (!fileRank) {
        return std::nullopt;
    }
    // Has to come before the general pass for angle brackets below, which would let every
    // wxWidgets header through. Inside, ui/core is tested first because its paths also start with
    // "ui/" and would count as GUI files.
    if (angled && StartsWith(header, "wx/")) {
        if (StartsWith(file, "ui/core/")) {
            return "ui/core is free of wxWidgets";
        }
        // The program is matched by its whole path, not its folder: main/torvik.cpp may include
        // wx/frame.h, main/service/service_main.cpp may not.
        const bool guiFile =
            StartsWith(file, "ui/") ||
            std::find(kGuiPrograms.begin(), kGuiPrograms.end(), file) != kGuiPrograms.end();
        if (!guiFile && std::find(kWxBaseHeaders.begin(), kWxBaseHeaders.end(), header) ==
                            kWxBaseHeaders.end()) {
            return "only ui/ and the desktop program include wxWidgets' GUI headers";
        }
        return std::nullopt;
    }
    // Other angled headers count as outside libraries, so the rank rule below sees quoted includes
    // only.
    if (angled) {
        return std::nullopt;
    }
    const auto headerRank = RankOf(FirstFolder(header));
    // Equal ranks pass, and so does a header outside the layers. For app/document.cpp including
    // "ui/core/pane.h", 10 > 6 makes it a violation.
    if (headerRank && *headerRank > *fileRank) {
        return "a lower layer includes a higher one";
    }
    // Both sides have the rank of ui here, so the comparison above can't tell ui/core from the
    // window code.
    if (StartsWith(file, "ui/core/") && StartsWith(header, "ui/") &&
        !StartsWith(header, "ui/core/")) {
        return "ui/core includes no window code";
    }
    return std::nullopt;
}

// Runs the rule on paths given as plain text, without reading files, so a rule that stops catching
// something fails here even while the source tree has no violation.
TEST(Layering, RuleCatchesEveryKindOfViolation) {
    struct Row {
        const char* file;
        const char* header;
        bool angled;
        bool allowed;
        const char* why;
    };
    const Row rows[] = {
        {"app/document.cpp", "platform/com/guid.h", false, true, "a higher layer includes a lower"},
        {"app/document.cpp", "app/item.h", false, true, "its own layer"},
        {"app/document.cpp", "ui/core/pane.h", false, false, "app is below ui"},
        {"xml/xml_document.cpp", "opcserver/server.h", false, false, "xml is below opcserver"},
        {"hub/hub_controller.cpp", "main/service/x.h", false, false, "hub is below main"},
        {"ui/frame/main_frame.cpp", "hub/hub_controller.h", false, true, "ui is above hub"},
        {"ui/frame/main_frame.cpp", "wx/frame.h", true, true, "ui draws windows"},
        {"main/torvik.cpp", "wx/app.h", true, true, "the desktop program"},
        {"main/service/service_main.cpp", "wx/frame.h", true, false, "torvikd has no GUI"},
        {"platform/system/file_profile.cpp", "wx/fileconf.h", true, true, "wxBase settings"},
        {"web/web_host.cpp", "wx/window.h", true, false, "no GUI below ui"},
        {"ui/core/pane.h", "wx/window.h", true, false, "ui/core is free of wx"},
        {"ui/core/pane.h", "ui/frame/main_frame.h", false, false, "ui/core has no windows"},
        {"app/document.cpp", "vector", true, true, "the standard library"},
        {"app/document.cpp", "gui_support/gui_test_support.h", false, true, "not a layer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " -> " + row.header + ": " + row.why);
        EXPECT_EQ(!LayeringViolation(row.file, row.header, row.angled).has_value(), row.allowed);
    }
}

TEST(Layering, SourceTreeKeepsIt) {
    const fs::path root = TORVIK_SOURCE_DIR;
    // Group 1 is the opening quote or bracket, group 2 the path. The anchor at the line start
    // keeps an include behind "//" from matching.
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> violations;
    std::size_t files = 0;
    for (const std::string& layer : kLayers) {
        // A missing folder is skipped because the directory iterator would throw on it; the file
        // count at the end catches a wrong root.
        if (!fs::exists(root / layer)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
                continue;
            }
            ++files;
            // The generic form has forward slashes on every platform, which FirstFolder and the
            // "ui/core/" prefixes rely on.
            const std::string file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) {
                    continue;
                }
                if (const auto why = LayeringViolation(file, match[2], match[1] == "<")) {
                    violations.push_back(file + ":" + std::to_string(number) + ": " +
                                         match[2].str() + " (" + *why + ")");
                }
            }
        }
    }
    // With a wrong root no file is read and the list of violations stays empty, so the test would
    // pass without having checked anything.
    EXPECT_GT(files, 100u) << "the source tree was not found at " << root;
    // Joined into one message so that a single run shows every offending include with its file and
    // line.
    std::string report;
    for (const std::string& violation : violations) {
        report += violation + "\n";
    }
    EXPECT_TRUE(violations.empty()) << report;
}

}  // namespace
