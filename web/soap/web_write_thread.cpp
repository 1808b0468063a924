#include "web/soap/web_write_thread.h"

#include <memory>
#include <system_error>
#include <thread>

#include "app/group.h"

namespace torvik::web::soap {

CVWebWriteThreads::CVWebWriteThreads(app::CVDocument& document, IAsyncItemWriter* writer)
    : m_document(document), m_writer(writer) {}

CVWebWriteThreads::~CVWebWriteThreads() {
    WaitIdle();
}

bool CVWebWriteThreads::Start(const app::CVItem& item, com::Variant value) {
    try {
        auto write = std::make_unique<CVWebWriteThread>(*this, item, std::move(value));
        std::lock_guard lock(m_lock);
        m_pending.push_back(std::move(write));
        if (m_running >= kMaxWriteThreads) {
            return true;  // a running thread takes it up
        }
        try {
            std::thread([this] { RunQueue(); }).detach();
            ++m_running;
        } catch (const std::system_error&) {
            if (m_running == 0) {
                m_pending.pop_back();
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CVWebWriteThreads::WaitIdle() {
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_running == 0 && m_pending.empty(); });
}

void CVWebWriteThreads::RunQueue() {
    while (std::unique_ptr<CVWebWriteThread> write = TakeNext()) {
        write->Run();
    }
}

std::unique_ptr<CVWebWriteThread> CVWebWriteThreads::TakeNext() {
    std::lock_guard lock(m_lock);
    if (m_pending.empty()) {
        // The thread ends: after this nothing of the service is touched.
        if (--m_running == 0) {
            m_idle.notify_all();
        }
        return nullptr;
    }
    std::unique_ptr<CVWebWriteThread> write = std::move(m_pending.front());
    m_pending.pop_front();
    return write;
}

CVWebWriteThread::CVWebWriteThread(CVWebWriteThreads& owner, const app::CVItem& item,
                                   com::Variant value)
    : m_owner(owner), m_item(&item), m_itemId(item.ItemID()), m_value(std::move(value)) {}

void CVWebWriteThread::Run() {
    try {
        std::lock_guard project(m_owner.m_document.ProjectLock());
        app::CVItem* item = FindItem();
        if (item != nullptr && item->Group() != nullptr && m_owner.m_writer != nullptr) {
            com::VARTYPE target = item->ValueType();
            if (target == com::VT_EMPTY) {
                target = item->DataType();
            }
            // Converting to "no type" would send an empty value: the text goes as it came.
            if (target != com::VT_EMPTY) {
                (void)m_value.ChangeType(target);  // a failed conversion keeps the text
            }
            m_owner.m_writer->WriteAsync20(*item, m_value);
        }
    } catch (...) {
        // Nothing leaves a thread; the write is simply not made.
    }
    (void)m_value.Clear();
}

app::CVItem* CVWebWriteThread::FindItem() const {
    app::CVItem* item = m_owner.m_document.FindItem(m_itemId);
    return item == m_item ? item : nullptr;
}

}  // namespace torvik::web::soap
