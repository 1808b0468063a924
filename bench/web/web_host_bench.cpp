// What the host costs per request, without the operations: dispatch and reply writing alone,
// and round trips over loopback for a SOAP reply and for a static file of the same size.
#include <benchmark/benchmark.h>

#include "http_test_client.h"
#include "web/web_host.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

// About the size of a Read reply for one item.
constexpr std::size_t kReplyBytes = 800;

class HostBench {
public:
    HostBench() {
        m_reply = std::wstring(kReplyBytes, L'x');
        m_folder.Write("www/reply.xml", std::string(kReplyBytes, 'x'));
        WebOperations operations;
        operations.operations["Read"] = [this](std::wstring_view) { return m_reply; };
        m_host.emplace(WebHostSettings{m_folder.path() / "www", "", "hub", 80}, operations);
        m_server.emplace([this](const HttpRequest& r) { return m_host->Handle(r); });
    }
    const CVWebHost& host() const { return *m_host; }
    int port() const { return m_server->port(); }

private:
    std::wstring m_reply;
    testing::ScratchFolder m_folder;
    std::optional<CVWebHost> m_host;
    std::optional<testing::ServerThread> m_server;
};

HostBench& Bench() {
    static HostBench s_bench;
    return s_bench;
}

const std::string kEnvelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Read "
    "xmlns=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><ItemList><Items "
    "ItemName=\"Sim.Random.Int4\"/></ItemList></Read></soap:Body></soap:Envelope>";

void BM_HandleSoapRequest(benchmark::State& state) {
    const HttpRequest request = MakeHttpRequest(
        "POST", "/soap",
        {{"SOAPAction", "\"http://opcfoundation.org/webservices/XMLDA/1.0/Read\""}}, kEnvelope);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bench().host().Handle(request));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleSoapRequest);

void BM_SoapRoundTripKeepAlive(benchmark::State& state) {
    testing::TestConnection connection(Bench().port());
    const std::string request = "POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                                std::to_string(kEnvelope.size()) + "\r\n\r\n" + kEnvelope;
    for (auto _ : state) {
        connection.Send(request);
        benchmark::DoNotOptimize(connection.ReadResponse());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoapRoundTripKeepAlive)->UseRealTime();

void BM_SoapRoundTripNewConnection(benchmark::State& state) {
    const std::string request = testing::PostRequest("/soap/Read", kEnvelope);
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::Exchange(Bench().port(), request));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoapRoundTripNewConnection)->UseRealTime();

// Static files are answered as HTTP/1.0, so every fetch is a connection of its own.
void BM_StaticFileSameSize(benchmark::State& state) {
    const std::string request = testing::GetRequest("/reply.xml");
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::Exchange(Bench().port(), request));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StaticFileSameSize)->UseRealTime();

}  // namespace
}  // namespace torvik::web
