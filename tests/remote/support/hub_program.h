// File: tests/remote/support/hub_program.h
//
// torvikd for the process tests: a project of one server written out, and the program run
// from a scratch folder of its own (with its web root and profile), its event lines read.
//
//   Hub hub(TORVIKD_PATH, root, "hub", Project("Torvik.Simulation.1", "127.0.0.1:4000",
//                                              {{"Fast", "Ramp.Long"}}), "Listen=127.0.0.1:0\n");
//   ASSERT_TRUE(hub.WaitFor("Connected to server"));
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/hub_process.h"

namespace torvik::testing {

namespace fs = std::filesystem;
using e2e::HubProcess;

inline constexpr std::chrono::seconds kHubStartupWait{15};

struct ProjectItem {
    std::string group;
    std::string itemId;
};

// A project of one server with the items given, each group at 100 ms.
inline std::string Project(const std::string& progId, const std::string& machine,
                           const std::vector<ProjectItem>& items) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Torvik EnableWeb=\"0\" "
        "IsAsyn20=\"0\">\n<Servers>\n<Server ID=\"1\" ProgID=\"" +
        progId + "\" RemoteMachine=\"" + machine + "\">\n<Groups>\n";
    int id = 10;
    std::string open;
    for (const ProjectItem& item : items) {
        if (item.group != open) {
            if (!open.empty())
                text += "</Items>\n</Group>\n";
            text += "<Group ID=\"" + std::to_string(++id) + "\" Name=\"" + item.group +
                    "\" UpdateRate=\"100\" LanguageID=\"1033\" Bias=\"0\" Deadband=\"0\" "
                    "Active=\"1\" UpdateMethod=\"2\">\n<Items>\n";
            open = item.group;
        }
        text += "<Item ID=\"" + std::to_string(++id) + "\" AccessPath=\"\" ItemID=\"" +
                item.itemId +
                "\" Active=\"1\" DataType=\"0\" AccessRights=\"3\" Description=\"\"/>\n";
    }
    return text + "</Items>\n</Group>\n</Groups>\n</Server>\n</Servers>\n</Torvik>\n";
}

// One torvikd in a scratch program folder of its own, with its own profile.
class Hub {
public:
    // `launcher` runs the program (for example inside a network namespace); empty: directly.
    Hub(const fs::path& torvikd, const fs::path& root, const std::string& name,
        const std::string& project, const std::string& remoteSection,
        std::vector<std::string> launcher = {}) {
        const fs::path folder = root / name;
        const fs::path program = folder / "program" / "torvikd";
        const fs::path home = folder / "home";
        fs::create_directories(program.parent_path());
        fs::create_directories(home / ".config" / "Torvik");
        fs::copy_file(torvikd, program);
        fs::copy(fs::path(TORVIK_SOURCE_DIR) / "www", program.parent_path() / "www",
                 fs::copy_options::recursive);
        std::ofstream(folder / "project.o2w") << project;
        std::ofstream(home / ".config" / "Torvik" / "Torvik.ini") << "[Remote]\n" << remoteSection;
        std::vector<std::string> args = {"--foreground", "--port", "0",
                                         (folder / "project.o2w").string()};
        if (!launcher.empty()) {
            args.insert(args.begin(), program.string());
            args.insert(args.begin(), launcher.begin() + 1, launcher.end());
        }
        m_process.emplace(
            launcher.empty() ? program.string() : launcher.front(), args,
            std::vector<std::string>{"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(),
                                     "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    }

    HubProcess& Process() { return *m_process; }
    // Waits for a line holding `part` after those seen so far.
    std::optional<std::string> WaitFor(const std::string& part,
                                       std::chrono::milliseconds timeout = kHubStartupWait) {
        return m_process->WaitForLine(part, timeout, m_next, &m_next);
    }

private:
    std::optional<HubProcess> m_process;
    std::size_t m_next = 0;
};

}  // namespace torvik::testing
