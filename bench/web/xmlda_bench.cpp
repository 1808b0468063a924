// The XML-DA operations on a 100000-item project: Read of 1, 100 and 1000 items (called
// directly, through the host and over loopback HTTP), a Browse of the whole project in pages of
// 1000, a poll of a 10000-item subscription with 1% changed, and a static file of the size of a
// one-item Read reply fetched from the same server for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "http_test_client.h"
#include "platform/text/utf.h"
#include "web/soap/xmlda_service.h"
#include "web/web_host.h"
#include "web_test_support.h"

namespace torvik::web::soap {
namespace {

// Builds one XML-DA project in memory and times the same service reached in three ways: by direct
// call, through the web host, and over a loopback connection to a server that hands its requests
// to that host. Request texts are put together before the timed loops, except in the browse, where
// each request needs the continuation point of the reply before it. The benchmarks share one
// fixture, so item values changed by one are still there for the next. Those changes are made
// between requests, while the benchmark is waiting for no reply.
constexpr int kGroups = 100;
constexpr int kItemsPerGroup = 1000;  // 100000 items in all
constexpr int kPageSize = 1000;
// The subscription takes every tenth project item, so this can be at most a tenth of kGroups *
// kItemsPerGroup; 10000 * 10 uses the project exactly.
constexpr int kSubscribedItems = 10000;
constexpr int kChangedPerPoll = kSubscribedItems / 100;

// The area follows from the index, so a name can be rebuilt without looking at the project: 2947
// gives Plant.Area2.Tag2947. The fixture and the requests must both use this function, or the
// look-ups would miss.
std::wstring ItemName(int index) {
    return L"Plant.Area" + std::to_wstring(index / kItemsPerGroup) + L".Tag" +
           std::to_wstring(index);
}

// The operation is inserted as it is, without escaping, so callers must pass well-formed XML.
std::wstring Envelope(const std::wstring& operation) {
    return L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           operation + L"</soap:Body></soap:Envelope>";
}

// The project index of a Read's i-th item: spread over the project so the look-ups are not
// all neighbours.
int ReadItemIndex(int i) {
    // 7919 shares no factor with 100000, so indexes repeat only after 100000 items: 1 gives 7919
    // and 13 gives 102947 % 100000 = 2947. The product stays within an int for the counts used
    // here, at most 1000.
    return (i * 7919) % (kGroups * kItemsPerGroup);
}

std::wstring ReadRequest(int count) {
    std::wstring items;
    for (int i = 0; i < count; ++i) {
        items += L"<Items ItemName=\"" + ItemName(ReadItemIndex(i)) + L"\" ClientItemHandle=\"" +
                 std::to_wstring(i) + L"\"/>";
    }
    return Envelope(L"<Read><Options ReturnItemName=\"true\"/><ItemList>" + items +
                    L"</ItemList></Read>");
}

class XmlDaBench {
public:
    XmlDaBench() {
        auto* server = new app::CVServer();
        m_document.InsertServer(server, false);
        // Groups and items are made from the highest index down, so m_items is filled from 99999
        // to 0 and is turned round after the loops.
        for (int g = kGroups - 1; g >= 0; --g) {
            auto* group = new app::CVGroup(server);
            group->SetName(L"Area" + std::to_wstring(g));
            server->LinkGroup(group);
            for (int i = kItemsPerGroup - 1; i >= 0; --i) {
                const int index = g * kItemsPerGroup + i;
                auto* item = new app::CVItem(group);
                item->SetItemID(ItemName(index));
                group->LinkItem(item);
                item->SetAdded(true);
                (void)item->UpdateValue(com::Variant(std::int32_t{index}), 0xC0);
                m_items.push_back(item);
            }
        }
        // Without this, item(0) would return the item with index 99999, and the benchmarks would
        // change other items than those they request.
        std::reverse(m_items.begin(), m_items.end());
        WebThreadServices services;
        InstallXmlDaOperations(services, m_service);
        // The services object ends with the constructor; the operations are kept in a member for
        // the host.
        m_operations = services.operations;
        // This reads item 0 through the service itself, so the static file has the byte size of a
        // real one-item reply. The folder must hold it before the file is fetched.
        const std::string oneItemReply = text::WideToUtf8(m_service.Read(ReadRequest(1)));
        m_folder.Write("www/reply.xml", oneItemReply);
        WebHostSettings settings;
        settings.webRoot = m_folder.path() / "www";
        settings.hostName = "hub";
        m_host.emplace(settings, m_operations);
        // The handler dereferences m_host, so the host must be in place before the server starts.
        m_server.emplace([this](const HttpRequest& r) { return m_host->Handle(r); });
    }

    CVXmlDaService& service() { return m_service; }
    const CVWebHost& host() const { return *m_host; }
    // The index must be from 0 to 99999; it is not checked.
    app::CVItem& item(int index) { return *m_items[static_cast<std::size_t>(index)]; }
    int port() const { return m_server->port(); }

private:
    // Order matters here: m_service is given the address of m_document, and m_server, declared
    // last, is destroyed first, while what its handler uses still exists.
    app::CVDocument m_document;
    std::vector<app::CVItem*> m_items;  // in index order
    CVXmlDaService m_service{{.document = &m_document}};
    WebOperations m_operations;
    testing::ScratchFolder m_folder;
    std::optional<CVWebHost> m_host;
    std::optional<testing::ServerThread> m_server;
};

// Built on the first call and kept until the process ends, so the 100000 items are made only once.
XmlDaBench& Bench() {
    static XmlDaBench s_bench;
    return s_bench;
}

void SetPerItemCounters(benchmark::State& state, int itemsPerRequest) {
    state.SetItemsProcessed(state.iterations() * itemsPerRequest);
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // A rate divides by the elapsed seconds and kInvert turns the result over, which leaves
    // microseconds per item. For 1000 requests of 100 items in 0.5 s: 100000 * 1e-6 = 0.1, divided
    // by 0.5 is 0.2, inverted 5 us.
    state.counters["us/item"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * itemsPerRequest * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadCall(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::wstring request = ReadRequest(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bench().service().Read(request));
    }
    SetPerItemCounters(state, count);
}
BENCHMARK(BM_ReadCall)->Arg(1)->Arg(100)->Arg(1000);

// The same with every read item's value changed before each Read (not timed), so that no
// result of the previous Read can be copied.
void BM_ReadCallAllChanged(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::wstring request = ReadRequest(count);
    std::int32_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The items of one iteration share a value, and the next iteration uses a higher one, so
        // consecutive Reads see different values.
        ++value;
        for (int i = 0; i < count; ++i) {
            (void)Bench().item(ReadItemIndex(i)).UpdateValue(com::Variant(value), 0xC0);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(Bench().service().Read(request));
    }
    SetPerItemCounters(state, count);
}
BENCHMARK(BM_ReadCallAllChanged)->Arg(1)->Arg(100)->Arg(1000);

// The same through the host, as a request from the socket reaches it: the UTF-8 body made
// wide and normalised, the reply made UTF-8; no sockets.
void BM_ReadThroughHost(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const HttpRequest request =
        MakeHttpRequest("POST", "/soap",
                        {{"SOAPAction", "\"http://opcfoundation.org/webservices/XMLDA/1.0/Read\""}},
                        text::WideToUtf8(ReadRequest(count)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bench().host().Handle(request));
    }
    SetPerItemCounters(state, count);
}
BENCHMARK(BM_ReadThroughHost)->Arg(1)->Arg(100)->Arg(1000);

std::string HttpPost(std::string_view path, const std::wstring& body, bool keepAlive) {
    // Content-Length counts bytes, so the body must be converted before its size is taken.
    // HTTP/1.1 keeps connections open by default, so only the other case needs a header.
    const std::string utf8 = text::WideToUtf8(body);
    return "POST " + std::string(path) +
           " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(utf8.size()) +
           (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + utf8;
}

void BM_ReadOverHttpKeepAlive(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string request = HttpPost("/soap/Read", ReadRequest(count), true);
    // Opened before the loop, so the cost of connecting is not timed.
    testing::TestConnection connection(Bench().port());
    for (auto _ : state) {
        connection.Send(request);
        benchmark::DoNotOptimize(connection.ReadResponse());
    }
    SetPerItemCounters(state, count);
}
// Real time is used because this thread mostly waits for the server, which its own CPU time would
// not show.
BENCHMARK(BM_ReadOverHttpKeepAlive)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

// Static files are answered as HTTP/1.0, one connection per fetch; so is this Read.
void BM_ReadOneItemNewConnection(benchmark::State& state) {
    const std::string request = HttpPost("/soap/Read", ReadRequest(1), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::Exchange(Bench().port(), request));
    }
    SetPerItemCounters(state, 1);
}
BENCHMARK(BM_ReadOneItemNewConnection)->UseRealTime();

void BM_StaticFileOfOneItemReadSize(benchmark::State& state) {
    const std::string request = testing::GetRequest("/reply.xml");
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::Exchange(Bench().port(), request));
    }
    SetPerItemCounters(state, 1);
}
BENCHMARK(BM_StaticFileOfOneItemReadSize)->UseRealTime();

// Plain text search, not parsing: it takes the first place where the name is followed by an equals
// sign and a quote, even at the end of a longer name, and leaves entities undecoded. A missing
// attribute gives an empty string.
std::wstring AttributeOf(const std::wstring& reply, std::wstring_view name) {
    const std::wstring key = std::wstring(name) + L"=\"";
    const std::size_t start = reply.find(key);
    if (start == std::wstring::npos) {
        return {};
    }
    const std::size_t from = start + key.size();
    return reply.substr(from, reply.find(L'"', from) - from);
}

// One iteration browses all 100000 items, following the continuation points.
void BM_BrowseWholeProjectInPages(benchmark::State& state) {
    std::int64_t pages = 0;
    for (auto _ : state) {
        std::wstring point;
        do {
            const std::wstring reply = Bench().service().Browse(
                Envelope(L"<Browse MaxElementsReturned=\"" + std::to_wstring(kPageSize) +
                         L"\" ContinuationPoint=\"" + point + L"\"/>"));
            // Only the text before the first result element is searched, which avoids scanning a
            // page of items. The value is still escaped as received, so it can go straight into
            // the next request. An empty or absent point ends the loop.
            point =
                AttributeOf(reply.substr(0, reply.find(L"<BrowseResult")), L"ContinuationPoint");
            ++pages;
        } while (!point.empty());
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kGroups * kItemsPerGroup);
}
BENCHMARK(BM_BrowseWholeProjectInPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// A poll after 1% of a 10000-item subscription changed; the changes are made untimed.
void BM_PollSubscriptionOnePercentChanged(benchmark::State& state) {
    std::wstring items;
    for (int i = 0; i < kSubscribedItems; ++i) {
        items += L"<Items ItemName=\"" + ItemName(i * 10) + L"\"/>";
    }
    // Each run of this function makes its own subscription and cancels it at the end, so
    // subscriptions do not pile up over repeated runs.
    const std::wstring subscribed = Bench().service().Subscribe(Envelope(
        L"<Subscribe ReturnValuesOnReply=\"true\" SubscriptionPingRate=\"3600\"><ItemList>" +
        items + L"</ItemList></Subscribe>"));
    const std::wstring handle = AttributeOf(subscribed, L"ServerSubHandle");
    const std::wstring poll = Envelope(L"<SubscriptionPolledRefresh><ServerSubHandles>" + handle +
                                       L"</ServerSubHandles></SubscriptionPolledRefresh>");
    // Starts above every initial value (0 to 99999), so the first change to an item really differs
    // from what the fixture stored.
    std::int32_t next = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        // i * 100 is a position in the subscription and * 10 makes it a project index: 0, 1000, up
        // to 99000. All are multiples of ten and therefore subscribed, one in each group.
        for (int i = 0; i < kChangedPerPoll; ++i) {
            (void)Bench().item(i * 100 * 10).UpdateValue(com::Variant(next++), 0xC0);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(Bench().service().SubscriptionPolledRefresh(poll));
    }
    // Counts all 10000 subscribed items per poll, not just the 100 that changed.
    state.SetItemsProcessed(state.iterations() * kSubscribedItems);
    (void)Bench().service().SubscriptionCancel(
        Envelope(L"<SubscriptionCancel ServerSubHandle=\"" + handle + L"\"/>"));
}
BENCHMARK(BM_PollSubscriptionOnePercentChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace torvik::web::soap
