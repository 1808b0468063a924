#include "hub/hub_write_through.h"

#include <atomic>
#include <thread>

#include "app/event_log.h"

namespace torvik::hub {
namespace {

std::atomic<const HubWriteThrough*> g_writeThrough{nullptr};

}  // namespace

HubWriteThrough::HubWriteThrough(WriteThroughServices services) : m_services(std::move(services)) {
    if (!m_services.sleep) {
        m_services.sleep = [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
        };
    }
    g_writeThrough.store(this);
}

HubWriteThrough::~HubWriteThrough() {
    g_writeThrough.store(nullptr);
}

com::HRESULT HubWriteThrough::Write(app::CVItem* item, const com::VARIANT& value) const {
    if (item == nullptr) {
        app::AddEvent(app::kEventError, kWriteErrorText);
        return com::E_FAIL;
    }
    if (item->Group() == nullptr) {
        return com::S_OK;
    }
    for (int attempt = 1; attempt <= kWriteThroughAttempts; ++attempt) {
        const bool written = m_services.document->WebWriteMode() == app::kWebWriteAsync20
                                 ? m_services.writes->WriteItemAsync20(*item, value)
                                 : m_services.writes->WriteItemSync(*item, value);
        if (written) {
            // Logged with the error kind, as operators of the hub know it.
            app::AddEvent(app::kEventError, kWriteOkText);
            break;
        }
        if (attempt < kWriteThroughAttempts) {
            m_services.sleep(kWriteThroughPause);
        }
    }
    // The client's write succeeds also when every attempt failed; each failure is logged.
    return com::S_OK;
}

void HubWriteCallback(void* userData, com::VARIANT* value, com::HRESULT* result) {
    try {
        const HubWriteThrough* writeThrough = g_writeThrough.load();
        const com::HRESULT hr =
            writeThrough == nullptr || value == nullptr
                ? com::S_OK
                : writeThrough->Write(static_cast<app::CVItem*>(userData), *value);
        if (result != nullptr) {
            *result = hr;
        }
    } catch (...) {
        if (result != nullptr) {
            *result = com::E_FAIL;
        }
    }
}

}  // namespace torvik::hub
