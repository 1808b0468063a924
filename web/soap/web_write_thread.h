// File: web/soap/web_write_thread.h
//
// The writes of XML-DA clients. Each written item is handed to a short-lived thread that
// converts the text to the item's type and starts an asynchronous 2.0 write through the
// item's group, so the web thread never waits for a source server. At most
// kMaxWriteThreads run at once; further writes wait in a queue that the running threads work
// off before they end, so a request with thousands of items cannot start thousands of threads.
//
//   CVWebWriteThreads writes(document, writer);        // owned by the service
//   writes.Start(item, com::Variant(L"12.5"));         // web thread, with the project lock
//   ...
//   writes.WaitIdle();                                  // before the document goes away
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/document.h"
#include "app/item.h"
#include "platform/com/variant.h"

namespace torvik::web::soap {

class CVWebWriteThread;

// Write threads alive at once; writes are short (they only start a transaction), so a few
// threads keep up with any client.
inline constexpr std::size_t kMaxWriteThreads = 16;

// The OPC client's single-item asynchronous 2.0 write, installed by the program's owner.
class IAsyncItemWriter {
public:
    virtual ~IAsyncItemWriter() = default;
    // Starts an asynchronous 2.0 write of `value` to `item` through the item's group and
    // returns once the transaction has been started or refused (both logged by the writer);
    // does nothing when the item's server is not connected. Called on a write thread with the
    // project lock held, so the item stays linked during the call: the writer must not wait
    // for a thread that may be waiting for the project lock (the user-interface thread), and
    // hands the write to the connection's own thread by posting when the connection needs it.
    virtual void WriteAsync20(app::CVItem& item, const com::VARIANT& value) = 0;
};

// The pending writes and live write threads of one service, so that the owner can wait for
// them to end before the document they write into goes away.
class CVWebWriteThreads {
public:
    CVWebWriteThreads(app::CVDocument& document, IAsyncItemWriter* writer);
    // Waits for every write thread.
    ~CVWebWriteThreads();
    CVWebWriteThreads(const CVWebWriteThreads&) = delete;
    CVWebWriteThreads& operator=(const CVWebWriteThreads&) = delete;

    // Hands the write of the text value `value` to `item` (linked in the document) to a write
    // thread and returns at once. False when no thread could be started and none runs; the
    // write is then not made. Web thread.
    bool Start(const app::CVItem& item, com::Variant value);

    // Waits until no write is pending and no write thread runs. Any thread but a write thread.
    void WaitIdle();

private:
    friend class CVWebWriteThread;
    // A write thread's loop: runs queued writes until none is left.
    void RunQueue();
    std::unique_ptr<CVWebWriteThread> TakeNext();

    app::CVDocument& m_document;
    IAsyncItemWriter* m_writer;

    // Guards m_pending and m_running; taken by the web thread and by the write threads between
    // writes, never with another lock held.
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<CVWebWriteThread>> m_pending;
    std::size_t m_running = 0;
};

// One write: the item (found again by name and identity when the thread runs, so a
// write whose item was removed meanwhile is dropped) and the value, a text until converted.
class CVWebWriteThread {
public:
    CVWebWriteThread(CVWebWriteThreads& owner, const app::CVItem& item, com::Variant value);

    // The thread's body: find the item, convert the value to its type (the current value's
    // type, else the configured one; a failed conversion keeps the text), start the write.
    void Run();

private:
    app::CVItem* FindItem() const;

    CVWebWriteThreads& m_owner;
    const app::CVItem* m_item;
    std::wstring m_itemId;
    com::Variant m_value;
};

}  // namespace torvik::web::soap
