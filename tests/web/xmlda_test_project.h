// A small project built in code for the XML-DA tests and a writer that records the writes
// the service starts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "common/fake_clock.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "tests/web/xmlda_messages.h"
#include "web/soap/xmlda_service.h"

namespace torvik::web::testing {

class TestProject {
public:
    TestProject() {
        m_server = new app::CVServer();
        m_server->SetProgID(L"Test.Server.1");
        document.InsertServer(m_server, false);
    }

    app::CVGroup* AddGroup(std::wstring_view name, com::DWORD updateRate = 1000) {
        auto* group = new app::CVGroup(m_server);
        group->SetName(name);
        group->SetUpdateRate(updateRate);
        m_server->LinkGroup(group);
        return group;
    }

    // An item the server has accepted, holding `value` with `quality`.
    app::CVItem* AddItem(app::CVGroup* group, std::wstring_view itemId, const com::VARIANT& value,
                         com::WORD quality = 0xC0) {
        app::CVItem* item = AddConfiguredItem(group, itemId, com::VT_EMPTY);
        item->SetAdded(true);
        EXPECT_EQ(item->UpdateValue(value, quality, com::FILETIME{0x5A2C1000, 0x01DA6F00}), 0);
        return item;
    }

    // An item that has no value yet.
    app::CVItem* AddConfiguredItem(app::CVGroup* group, std::wstring_view itemId,
                                   com::VARTYPE dataType) {
        auto* item = new app::CVItem(group);
        item->SetItemID(itemId);
        item->SetDataType(dataType);
        group->LinkItem(item);
        return item;
    }

    app::CVDocument document;

private:
    app::CVServer* m_server = nullptr;
};

// Records every write and answers it with the outcome planned for its item (S_OK unless
// planned otherwise); a stalled item's write answers only after Release.
class RecordingWriter : public soap::IWebItemWriter {
public:
    struct Write {
        std::wstring itemId;
        com::VARTYPE type;
        com::Variant value;
    };
    com::HRESULT WriteItem(app::CVItem& item, const com::VARIANT& value) override {
        std::unique_lock lock(m_lock);
        if (m_stalled.contains(item.ItemID())) {
            ++m_waiting;
            m_released.notify_all();
            m_released.wait(lock, [this] { return m_release; });
        }
        // Touches the item after the stall, so that an item freed meanwhile shows.
        m_writes.push_back({item.ItemID(), value.vt, com::Variant(value)});
        const auto planned = m_outcomes.find(item.ItemID());
        return planned == m_outcomes.end() ? com::S_OK : planned->second;
    }
    void Stall(std::wstring itemId) {
        std::lock_guard lock(m_lock);
        m_stalled.insert(std::move(itemId));
    }
    void Plan(std::wstring itemId, com::HRESULT outcome) {
        std::lock_guard lock(m_lock);
        m_outcomes[std::move(itemId)] = outcome;
    }
    // Waits (bounded) until a stalled write has begun.
    bool WaitForStalledWrite() {
        std::unique_lock lock(m_lock);
        return m_released.wait_for(lock, std::chrono::seconds(10),
                                   [this] { return m_waiting > 0; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_release = true;
        m_released.notify_all();
    }
    void Reset() {
        std::lock_guard lock(m_lock);
        m_writes.clear();
    }
    std::vector<Write> Writes() {
        std::lock_guard lock(m_lock);
        return m_writes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    std::vector<Write> m_writes;
    std::map<std::wstring, com::HRESULT> m_outcomes;
    std::set<std::wstring> m_stalled;
    bool m_release = false;
    int m_waiting = 0;  // stalled writes that have begun
};

}  // namespace torvik::web::testing
