// File: web/soap/web_write_thread.h
//
// The writes of XML-DA clients. Each written item is handed to a short-lived thread that
// converts the text to the item's type and writes it through the item's group, so the web
// thread waits for a source server only as long as it chooses to (a time-out). At most
// kMaxWriteThreads run at once; further writes wait in a queue that the running threads work
// off before they end, so a request with thousands of items cannot start thousands of threads.
//
//   CVWebWriteThreads writes(document, writer);          // owned by the service
//   auto outcome = writes.Start(item, Variant(L"12.5"));  // web thread, with the project lock
//   outcome.wait_for(timeout);                            // web thread, without it
//   writes.WaitIdle();                                    // before the document goes away
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "app/document.h"
#include "app/item.h"
#include "platform/com/variant.h"
#include "web/soap/xmlda_conventions.h"

namespace torvik::web::soap {

class CVWebWriteThread;

// Write threads alive at once; writes are short (they only start a transaction), so a few
// threads keep up with any client.
inline constexpr std::size_t kMaxWriteThreads = 16;

// The OPC client's single-item write for XML-DA clients, installed by the program's owner.
class IWebItemWriter {
public:
    virtual ~IWebItemWriter() = default;
    // Writes `value` to `item` through the item's group with a write every group can make,
    // and answers the source server's result for the item: a success once it accepted the
    // value, its error when it refused (logged by the writer), RPC_E_DISCONNECTED when the
    // item's server is not connected. Called on a write thread with the item pinned
    // (app::ItemPin) and no lock held; it may take as long as the server does.
    virtual com::HRESULT WriteItem(app::CVItem& item, const com::VARIANT& value) = 0;
};

// The XML-DA error of a write whose outcome is `hr` (a failure).
XmlDaError WriteError(com::HRESULT hr);
// The XML-DA error of a write whose outcome did not come in time.
inline constexpr XmlDaError kErrorWriteTimedOut = {
    L"E_TIMEDOUT", L"The source server did not answer the write in time."};

// The pending writes and live write threads of one service, so that the owner can wait for
// them to end before the document they write into goes away.
class CVWebWriteThreads {
public:
    CVWebWriteThreads(app::CVDocument& document, IWebItemWriter* writer);
    // Waits for every write thread.
    ~CVWebWriteThreads();
    CVWebWriteThreads(const CVWebWriteThreads&) = delete;
    CVWebWriteThreads& operator=(const CVWebWriteThreads&) = delete;

    // Hands the write of `value` (a text or an array) to `item` (linked in the document) to a write
    // thread and returns at once, with the write's outcome to come. When no thread could be
    // started and none runs, the write is not made and the outcome is E_OUTOFMEMORY. Web
    // thread.
    std::future<com::HRESULT> Start(const app::CVItem& item, com::Variant value);

    // Waits until no write is pending and no write thread runs. Any thread but a write thread.
    void WaitIdle();

private:
    friend class CVWebWriteThread;
    // A write thread's loop: runs queued writes until none is left.
    void RunQueue();
    std::unique_ptr<CVWebWriteThread> TakeNext();

    app::CVDocument& m_document;
    IWebItemWriter* m_writer;

    // Guards m_pending and m_running; taken by the web thread and by the write threads between
    // writes, never with another lock held.
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<CVWebWriteThread>> m_pending;
    std::size_t m_running = 0;
};

// One write: the item (found again by name and identity when the thread runs, so a
// write whose item was removed meanwhile is dropped) and the value, a text or an array until
// converted.
class CVWebWriteThread {
public:
    CVWebWriteThread(CVWebWriteThreads& owner, const app::CVItem& item, com::Variant value);

    std::future<com::HRESULT> Outcome() { return m_outcome.get_future(); }
    // The thread's body: find the item and pin it, convert the value to its type (the current
    // value's type, else the configured one; a failed conversion keeps the value), write it
    // and report the outcome: OPC_E_UNKNOWNITEMID for an item removed meanwhile.
    void Run();

private:
    app::CVItem* FindItem() const;
    // Converts the value to the item's type: its current value's, else the configured one.
    // Text goes to an array item as bracket text over the current array. The project lock is
    // held.
    void ConvertToItemType(const app::CVItem& item);
    com::HRESULT Write();

    CVWebWriteThreads& m_owner;
    const app::CVItem* m_item;
    std::wstring m_itemId;
    com::Variant m_value;
    std::promise<com::HRESULT> m_outcome;
};

}  // namespace torvik::web::soap
