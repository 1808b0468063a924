/*
 * Queues the writes of web clients and runs them on detached threads. Start appends a write and
 * adds a thread while fewer than the maximum run; each thread loops through TakeNext and Run until
 * the queue is empty, then counts itself out. The queue and the running count change only under
 * one lock, so a queued write cannot be missed by a thread about to end. Each write reports
 * through its promise, and WaitIdle blocks until both queue and count are zero.
 */
#include "web/soap/web_write_thread.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "app/group.h"
#include "app/values.h"

namespace torvik::web::soap {

namespace {

constexpr XmlDaError kErrorBadType = {L"E_BADTYPE",
                                      L"The value cannot be converted to the item's type."};
constexpr XmlDaError kErrorRange = {L"E_RANGE", L"The value is out of the item's range."};
constexpr XmlDaError kErrorReadOnly = {L"E_READONLY", L"The item cannot be written."};
constexpr XmlDaError kErrorServerState = {L"E_SERVERSTATE",
                                          L"The item's source server is not connected."};
constexpr XmlDaError kErrorWriteFailed = {L"E_FAIL",
                                          L"The source server did not accept the value."};

// An outcome that is already decided, so callers of Start handle an early failure through the same
// future as a finished write.
std::future<com::HRESULT> Ready(com::HRESULT hr) {
    std::promise<com::HRESULT> outcome;
    outcome.set_value(hr);
    return outcome.get_future();
}

}  // namespace

// Item and conversion codes that mean the same to a client share one error. Codes not listed, such
// as the E_NOTIMPL of a service without a writer, become the general E_FAIL.
XmlDaError WriteError(com::HRESULT hr) {
    switch (hr) {
        case com::OPC_E_BADTYPE:
        case com::DISP_E_TYPEMISMATCH:
            return kErrorBadType;
        case com::OPC_E_RANGE:
        case com::DISP_E_OVERFLOW:
            return kErrorRange;
        case com::OPC_E_BADRIGHTS:
        case com::E_ACCESSDENIED:
            return kErrorReadOnly;
        case com::OPC_E_UNKNOWNITEMID:
        case com::OPC_E_INVALIDHANDLE:
            return kErrorUnknownItemName;
        case com::RPC_E_DISCONNECTED:
            return kErrorServerState;
        case com::E_OUTOFMEMORY:
            return kErrorOutOfMemory;
        default:
            return kErrorWriteFailed;
    }
}

CVWebWriteThreads::CVWebWriteThreads(app::CVDocument& document, IWebItemWriter* writer)
    : m_document(document), m_writer(writer) {}

// Threads are detached and hold `this`, and queued writes refer to their owner, so the members
// must outlive them.
CVWebWriteThreads::~CVWebWriteThreads() {
    WaitIdle();
}

std::future<com::HRESULT> CVWebWriteThreads::Start(const app::CVItem& item, com::Variant value) {
    try {
        auto write = std::make_unique<CVWebWriteThread>(*this, item, std::move(value));
        std::future<com::HRESULT> outcome = write->Outcome();
        // Held until return: a new thread blocks in TakeNext until m_running counts it, so its own
        // decrement cannot come first.
        std::lock_guard lock(m_lock);
        m_pending.push_back(std::move(write));
        if (m_running >= kMaxWriteThreads) {
            return outcome;  // a running thread takes it up
        }
        try {
            std::thread([this] { RunQueue(); }).detach();
            ++m_running;
        } catch (const std::system_error&) {
            // With no thread alive nobody would take the write up, so the entry just pushed is
            // removed again. If others run, it stays queued: a thread ends only after finding the
            // queue empty under this lock.
            if (m_running == 0) {
                m_pending.pop_back();
                return Ready(com::E_OUTOFMEMORY);
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return Ready(com::E_OUTOFMEMORY);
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

// The id is copied because the item may be gone when the thread runs; the pointer is kept only to
// be compared, not followed.
CVWebWriteThread::CVWebWriteThread(CVWebWriteThreads& owner, const app::CVItem& item,
                                   com::Variant value)
    : m_owner(owner), m_item(&item), m_itemId(item.ItemID()), m_value(std::move(value)) {}

void CVWebWriteThread::Run() {
    com::HRESULT hr = com::E_FAIL;
    try {
        hr = Write();
    } catch (...) {
        // Nothing leaves a thread; the write is simply not made.
    }
    (void)m_value.Clear();
    // Reached on every path, since exceptions are caught above; a thrown write reports the initial
    // E_FAIL, so a waiting client still gets an answer.
    m_outcome.set_value(hr);
}

com::HRESULT CVWebWriteThread::Write() {
    // Declared outside the locked block so that the pin, taken under the project lock, still holds
    // the item during the unlocked WriteItem call.
    std::optional<app::ItemPin> pin;
    {
        std::lock_guard project(m_owner.m_document.ProjectLock());
        app::CVItem* item = FindItem();
        if (item == nullptr || item->Group() == nullptr) {
            return com::OPC_E_UNKNOWNITEMID;
        }
        ConvertToItemType(*item);
        pin.emplace(*item);
    }
    // The server may take its time: the project stays free for the web thread and the views.
    return m_owner.m_writer != nullptr ? m_owner.m_writer->WriteItem(pin->Item(), m_value)
                                       : com::E_NOTIMPL;
}

void CVWebWriteThread::ConvertToItemType(const app::CVItem& item) {
    com::VARTYPE target = item.ValueType();
    if (target == com::VT_EMPTY) {
        target = item.DataType();
    }
    // Converting to "no type" would send an empty value: the value goes as it came.
    if (target == com::VT_EMPTY) {
        return;
    }
    // Bracket text ("[ 1, 2 ]") is written over the elements of the current array (none yet:
    // the text goes as it came); arrays convert element by element.
    if (m_value.vt == com::VT_BSTR && (target & com::VT_ARRAY) != 0) {
        com::Variant current;
        if (com::FAILED(item.CopyValue(&current))) {
            return;
        }
        // Without a result the text stays in m_value and is sent as it is, leaving the verdict to
        // the server.
        if (std::optional<com::Variant> array = app::ArrayFromText(m_value.Text(), current)) {
            m_value = std::move(*array);
        }
        return;
    }
    (void)m_value.ChangeType(target);  // a failed conversion keeps the value
}

// Matching both id and address drops the write when another item has since been linked under the
// same name. The project lock must be held.
app::CVItem* CVWebWriteThread::FindItem() const {
    app::CVItem* item = m_owner.m_document.FindItem(m_itemId);
    return item == m_item ? item : nullptr;
}

}  // namespace torvik::web::soap
