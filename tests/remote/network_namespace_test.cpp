// Beyond loopback: two network namespaces made here, joined by a veth pair with addresses of
// their own. The simulation program listens in one with mutual TLS; clients in the other
// reach it with an allowed certificate, and are refused (and logged with their address)
// with a certificate whose name is not allowed, or without TLS. Needs root and network
// namespace support; skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/hub_program.h"

namespace torvik::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* kIp = "/usr/sbin/ip";
// Both addresses lie in the same /24, so the two ends reach each other without a route being
// added.
constexpr const char* kServerAddress = "10.213.0.1";
constexpr const char* kClientAddress = "10.213.0.2";

// True only for exit status 0. The output is dropped, so a caller that needs to tell which command
// failed has to add it to its own message.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Keeps a path with blanks as one shell word. The path itself must not hold a single quote.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// SetUp and TearDown run around each test, so every test has its own pair of namespaces, its own
// link and fresh certificates.
class NetworkNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves both namespace names empty, so the TearDown that still follows has
        // no namespace to delete.
        if (geteuid() != 0 || !fs::exists(kIp))
            GTEST_SKIP() << "needs root and the ip command to make network namespaces";
        // The process id keeps the names of test processes that run at the same time apart, and is
        // short enough for the limit of 15 characters on Linux interface names.
        const std::string id = std::to_string(getpid());
        m_server = "tvka" + id;
        m_client = "tvkb" + id;
        if (!Shell(std::string(kIp) + " netns add " + m_server)) {
            // Emptied because this namespace was not made, so TearDown passes over it.
            m_server.clear();
            GTEST_SKIP() << "network namespaces are not available here";
        }
        // Namespaces are known to work from here on, so any further trouble is a failure and no
        // longer a reason to skip.
        ASSERT_TRUE(Shell(std::string(kIp) + " netns add " + m_client));
        const std::string a = "tva" + id;
        const std::string b = "tvb" + id;
        // The order matters. The pair must exist before its ends can be moved, and moving an end
        // into another namespace drops its addresses and takes it down, so addresses and "up" come
        // afterwards. Loopback also starts down in a new namespace, and the hub test listens on
        // it.
        for (const std::string& step :
             {"link add " + a + " type veth peer name " + b, "link set " + a + " netns " + m_server,
              "link set " + b + " netns " + m_client,
              "-n " + m_server + " addr add " + kServerAddress + "/24 dev " + a,
              "-n " + m_client + " addr add " + kClientAddress + "/24 dev " + b,
              "-n " + m_server + " link set " + a + " up",
              "-n " + m_client + " link set " + b + " up", "-n " + m_server + " link set lo up",
              "-n " + m_client + " link set lo up"}) {
            ASSERT_TRUE(Shell(std::string(kIp) + " " + step)) << step;
        }
        m_root = fs::temp_directory_path() / ("torvik-netns-" + id);
        fs::create_directories(m_root);
        MakeCertificates();
    }

    // Runs after a skipped or half-finished SetUp as well, so a namespace may not exist and the
    // results are ignored. Deleting a namespace also destroys the veth end inside it, and with
    // that end its peer.
    void TearDown() override {
        for (const std::string& ns : {m_server, m_client}) {
            if (!ns.empty())
                Shell(std::string(kIp) + " netns del " + ns);
        }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // One authority; the server "plant-a" (with its address as a name), the allowed client
    // "hub-b" and the "intruder", whose certificate is valid but whose name is not allowed.
    void MakeCertificates() {
        // With -nodes the private keys are written without a passphrase; otherwise openssl would
        // stop to ask for one.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The authority's key stays in a folder of its own, apart from the folders that are handed
        // to the programs.
        const fs::path ca = m_root / "ca";
        fs::create_directories(ca);
        ASSERT_TRUE(Shell("openssl req -x509" + ec + " -keyout " + Quoted(ca / "key.pem") +
                          " -out " + Quoted(m_root / "ca.pem") +
                          " -days 2 -subj /CN=torvik-test-ca"));
        // The address is given as an IP name and as a DNS name, so a peer that compares the host
        // with either kind finds it. The temporary stream closes at the end of the statement, so
        // the file is complete before openssl reads it.
        std::ofstream(m_root / "server.ext")
            << "subjectAltName=IP:" << kServerAddress << ",DNS:" << kServerAddress << "\n";
        std::ofstream(m_root / "client.ext") << "basicConstraints=CA:FALSE\n";
        for (const auto& [name, ext] :
             {std::pair{"plant-a", "server.ext"}, std::pair{"hub-b", "client.ext"},
              std::pair{"intruder", "client.ext"}}) {
            // Each name serves twice, as the folder and as the certificate's common name, so
            // Folder("hub-b") holds the identity that "--allow hub-b" admits. A folder ends up
            // with ca.pem, key.pem and cert.pem, and the request left over.
            const fs::path folder = m_root / name;
            fs::create_directories(folder);
            fs::copy_file(m_root / "ca.pem", folder / "ca.pem");
            ASSERT_TRUE(Shell("openssl req" + ec + " -keyout " + Quoted(folder / "key.pem") +
                              " -out " + Quoted(folder / "req.pem") + " -subj /CN=" + name));
            ASSERT_TRUE(Shell("openssl x509 -req -in " + Quoted(folder / "req.pem") + " -CA " +
                              Quoted(m_root / "ca.pem") + " -CAkey " + Quoted(ca / "key.pem") +
                              " -CAcreateserial -days 2 -out " + Quoted(folder / "cert.pem") +
                              " -extfile " + Quoted(m_root / ext)));
        }
    }

    // Puts the ip command in front, so {"prog", "read"} becomes "ip netns exec <ns> prog read".
    // The arguments are passed as a list and need no quoting.
    std::vector<std::string> InNamespace(const std::string& ns, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {kIp, "netns", "exec", ns});
        return argv;
    }

    // torvik-opc in the client namespace; its exit code and output lines.
    std::pair<int, std::vector<std::string>> Client(std::vector<std::string> options, int port,
                                                    std::vector<std::string> command) {
        // The options come first, then the machine, then the command with its own arguments.
        std::vector<std::string> argv = {TORVIK_OPC_PROGRAM};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(),
                    {"--machine", std::string(kServerAddress) + ":" + std::to_string(port)});
        argv.insert(argv.end(), command.begin(), command.end());
        ChildProcess client(InNamespace(m_client, argv), true);
        // The output is read to its end before Wait, as a child with a full pipe would otherwise
        // block and never exit.
        auto lines = client.ReadAll();
        return {client.Wait(), lines};
    }

    std::string Folder(const std::string& name) const { return (m_root / name).string(); }

    std::string m_server;
    std::string m_client;
    fs::path m_root;
};

// Looks for the part anywhere inside a line, not for a whole line.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(NetworkNamespaceTest, MutualTlsLetsTheAllowedPeerInAndRefusesTheOthers) {
    ChildProcess sim(
        InNamespace(m_server, {TORVIK_SIM_PROGRAM, "--listen", std::string(kServerAddress) + ":0",
                               "--tls", Folder("plant-a"), "--allow", "hub-b"}),
        true);
    // The program was told to listen on port 0, so the system picks a free port and the real one
    // is known only from here. A result of 0 means that no port was reported.
    const int port = sim.WaitForPort();
    ASSERT_NE(port, 0);

    const std::vector<std::string> read = {"read", "Torvik.Simulation.1", "Static.Long"};
    const auto allowed = Client({"--tls", Folder("hub-b"), "--allow", "plant-a"}, port, read);
    EXPECT_EQ(allowed.first, 0) << ::testing::PrintToString(allowed.second);
    // The tab after the item's name picks out a row with a value, where a message that merely
    // mentions the item would not count.
    EXPECT_TRUE(Contains(allowed.second, "Static.Long\t"))
        << ::testing::PrintToString(allowed.second);

    struct Case {
        const char* why;
        std::vector<std::string> options;
        const char* serverLog;  // what the server logs, if it sees the peer at all
    };
    const std::vector<Case> refused = {
        {"a valid certificate whose name is not allowed",
         {"--tls", Folder("intruder"), "--allow", "plant-a"},
         "is not allowed"},
        {"no TLS at all: the client does not even try", {}, nullptr},
        {"a server whose name the client does not allow",
         {"--tls", Folder("hub-b"), "--allow", "plant-z"},
         nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        const auto result = Client(c.options, port, read);
        EXPECT_NE(result.first, 0);
        EXPECT_FALSE(Contains(result.second, "Static.Long\t"));
        if (c.serverLog != nullptr) {
            bool logged = false;
            // Lines about other events are passed over. The loop ends at the matching line, or
            // when 2 seconds go by without any line. Address and reason must stand in the same
            // line, so that a refusal of another kind is not taken for this one.
            while (const auto line = sim.ReadLine(2s)) {
                if (line->find(std::string("Refused the connection from ") + kClientAddress) !=
                        std::string::npos &&
                    line->find(c.serverLog) != std::string::npos) {
                    logged = true;
                    break;
                }
            }
            EXPECT_TRUE(logged);
        }
    }
}

TEST_F(NetworkNamespaceTest, HubReadsAndWritesTheProgramOfTheOtherNamespaceOverTls) {
    ChildProcess sim(
        InNamespace(m_server, {TORVIK_SIM_PROGRAM, "--listen", std::string(kServerAddress) + ":0",
                               "--tls", Folder("plant-a"), "--allow", "hub-b"}),
        true);
    const int port = sim.WaitForPort();
    ASSERT_NE(port, 0);
    // The hub runs inside the client namespace and plays two parts: a TLS client of the simulation
    // under the name hub-b, and a server on the loopback of that namespace.
    testing::Hub hub(
        TORVIKD_PATH, m_root, "hub",
        testing::Project("Torvik.Simulation.1",
                         std::string(kServerAddress) + ":" + std::to_string(port),
                         {{"Fast", "Ramp.Long"}, {"Fast", "Static.Long"}}),
        "Listen=127.0.0.1:0\nTlsFolder=" + Folder("hub-b") + "\nAllowedPeers=plant-a\n",
        {kIp, "netns", "exec", m_client});
    ASSERT_TRUE(hub.WaitFor("Connected to server 'Torvik.Simulation.1'")) << hub.Process().Output();
    const auto listening = hub.WaitFor("Remote clients reach the hub's OPC server");
    ASSERT_TRUE(listening);
    // The port is whatever follows the last blank of the logged line, so this relies on the line
    // ending with it.
    const std::string hubMachine = "127.0.0.1:" + listening->substr(listening->rfind(' ') + 1);

    // The hub's own server, asked inside its namespace, has the program's values and passes
    // a write on to it.
    auto local = [&](std::vector<std::string> command) {
        std::vector<std::string> argv = {TORVIK_OPC_PROGRAM, "--machine", hubMachine};
        argv.insert(argv.end(), command.begin(), command.end());
        // Must run in the hub's namespace, because each namespace has a loopback of its own and
        // the hub cannot be reached on the one outside.
        ChildProcess client(InNamespace(m_client, argv), true);
        auto lines = client.ReadAll();
        EXPECT_EQ(client.Wait(), 0) << ::testing::PrintToString(lines);
        return lines;
    };
    // With --count 3 the client prints one line for each update and then ends by itself.
    EXPECT_EQ(local({"subscribe", "Velmora.Torvik.1", "--rate", "100", "--count", "3", "Ramp.Long"})
                  .size(),
              3u);
    local({"write", "Velmora.Torvik.1", "Static.Long", "321"});
    // The write-through reaches the program a moment later.
    bool written = false;
    // Up to 20 tries with 250 ms between them, so about 5 seconds besides the time the clients
    // take. Each try asks the simulation directly, past the hub, so a value held only by the hub
    // cannot pass.
    for (int attempt = 0; attempt < 20 && !written; ++attempt) {
        const auto direct = Client({"--tls", Folder("hub-b"), "--allow", "plant-a"}, port,
                                   {"read", "Torvik.Simulation.1", "Static.Long"});
        // The tabs on both sides keep a value such as 3210 from matching.
        written = Contains(direct.second, "Static.Long\t321\t");
        if (!written)
            std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(written) << hub.Process().Output();
}

TEST_F(NetworkNamespaceTest, WithoutTlsTheProgramDoesNotListenBeyondLoopback) {
    ChildProcess sim(
        InNamespace(m_server, {TORVIK_SIM_PROGRAM, "--listen", std::string(kServerAddress) + ":0"}),
        true);
    // Zero is the wanted result here: the program names no port and ends with exit code 1.
    EXPECT_EQ(sim.WaitForPort(), 0);
    EXPECT_EQ(sim.Wait(), 1);
}

}  // namespace
}  // namespace torvik::remote
