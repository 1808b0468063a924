// File: tests/opcclient/client_fixture.h
//
// The fixture the client's tests share: a registered test peer, a capturing event sink, a
// message loop for shutdown requests, a recording sleep and a fake clock, and a server record
// named by the peer's ProgID with helpers to give it groups and items.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/server.h"
#include "common/capture_event_sink.h"
#include "common/fake_clock.h"
#include "opcclient/group_connection.h"
#include "opcclient/server_connection.h"
#include "opcclient/watchdog.h"
#include "test_peer.h"

namespace torvik::opcclient::testing {

// Waits (bounded) until `condition` holds; for values the server delivers on its own threads.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The watchdog's pass in one step on the calling thread, as the hub controller makes it with
// its probes answered: every server that fails the liveness check is disconnected and
// connected again. Returns how many were.
inline int ReconnectDeadServers(app::CVDocument& document) {
    int reconnected = 0;
    for (app::CVServer* server = document.FirstServer(); server != nullptr;
         server = server->Next()) {
        if (!PassesLivenessCheck(*server)) {
            document.DisconnectServer(server);
            document.ConnectServer(server);
            ++reconnected;
        }
    }
    return reconnected;
}

class ClientTest : public ::testing::Test {
protected:
    ClientTest() {
        m_server = std::make_unique<app::CVServer>();
        m_server->SetProgID(kTestProgId);
    }
    ~ClientTest() override {
        if (m_server)
            ServerConnection(*m_server, m_services).DisconnectWithGroups();
    }

    app::CVServer& Server() { return *m_server; }
    ServerConnection Connection() { return ServerConnection(*m_server, m_services); }
    GroupConnection Connection(app::CVGroup& group) { return GroupConnection(group, m_services); }

    // A group record linked into the server (not created on it).
    app::CVGroup* NewGroup(const std::wstring& name,
                           std::int32_t updateMethod = app::kUpdateOpc20) {
        auto* group = new app::CVGroup(m_server.get());
        group->SetName(name);
        group->SetUpdateMethod(updateMethod);
        m_server->LinkGroup(group);
        return group;
    }
    // An active item record linked into `group` (not added on the server).
    app::CVItem* NewItem(app::CVGroup& group, const std::wstring& itemId) {
        auto* item = new app::CVItem(&group);
        item->SetItemID(itemId);
        item->SetActive(1);
        group.LinkItem(item);
        return item;
    }
    // Items of `group` in list order.
    static std::vector<app::CVItem*> ItemsOf(app::CVGroup& group) {
        std::vector<app::CVItem*> items;
        for (app::CVItem* item = group.FirstItem(); item != nullptr; item = item->Next())
            items.push_back(item);
        return items;
    }
    // A connected server (connected now unless it is already) with one more connected group
    // holding items for `ids`, which the peer's space gets as VT_I4 items with values 0, 1, 2 ...
    app::CVGroup* ConnectedGroup(const std::vector<std::wstring>& ids,
                                 std::int32_t updateMethod = app::kUpdateOpc20,
                                 const std::wstring& name = L"Group") {
        for (std::size_t i = 0; i < ids.size(); ++i)
            m_peer.Space().Add(ids[i], I4(static_cast<LONG>(i)));
        if (!Connection().Runtime().connected) {
            EXPECT_TRUE(Connection().Connect());
        }
        app::CVGroup* group = NewGroup(name, updateMethod);
        for (const std::wstring& id : ids)
            NewItem(*group, id);
        Connection().AddGroup(*group, true);
        std::vector<app::CVItem*> items = ItemsOf(*group);
        Connection(*group).AddItems(items);
        m_events.Clear();
        return group;
    }

    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const auto& event : m_events.Events())
            texts.push_back(event.text);
        return texts;
    }
    int Count(const std::wstring& text) const {
        const auto texts = Texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    // Events whose text starts with `prefix` and contains `part`.
    int CountMatching(const std::wstring& prefix, const std::wstring& part = L"") const {
        const auto texts = Texts();
        return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const auto& text) {
            return text.rfind(prefix, 0) == 0 && text.find(part) != std::wstring::npos;
        }));
    }
    std::vector<std::chrono::milliseconds> Pauses() const {
        std::lock_guard lock(m_pauseMutex);
        return m_pauses;
    }

    test::CaptureEventSink m_events;
    TestPeer m_peer;
    system::FakeClock m_clock{0x00ABCDEF};
    system::ThreadMessageLoop m_loop;
    // Guards m_pauses; the test and the client's worker threads.
    mutable std::mutex m_pauseMutex;
    std::vector<std::chrono::milliseconds> m_pauses;
    ClientServices m_services{.loop = &m_loop,
                              .sleep =
                                  [this](std::chrono::milliseconds pause) {
                                      std::lock_guard lock(m_pauseMutex);
                                      m_pauses.push_back(pause);
                                  },
                              .clock = &m_clock};
    std::unique_ptr<app::CVServer> m_server;
};

}  // namespace torvik::opcclient::testing
