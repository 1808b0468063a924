/*
 * Gives each format name a number from one process-wide table and finds the name again from the
 * number. The table pairs a map, searched by folded name when registering, with a vector indexed
 * by number. Names are only ever added, so a name's place in the vector fixes its number.
 */
#include "platform/com/clipboard_format.h"

#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/com/detail/case_fold.h"

namespace torvik::com {
namespace {

// Numbers run from 0xC000 to 0xFFFF, as registered formats do on the system.
constexpr std::size_t kMaxRegisteredFormats = 0x10000 - kFirstRegisteredClipboardFormat;

class ClipboardFormatTable {
public:
    static ClipboardFormatTable& Instance() {
        static ClipboardFormatTable table;
        return table;
    }

    CLIPFORMAT Register(std::wstring_view name) {
        if (name.empty())
            return 0;
        // Folding comes before the lock, which then covers only the table work. "Abc" and "ABC"
        // share one key and so one number.
        std::wstring key = detail::FoldCase(name);
        std::lock_guard lock(m_mutex);
        if (auto found = m_numbers.find(key); found != m_numbers.end())
            return found->second;
        if (m_names.size() == kMaxRegisteredFormats)
            return 0;
        // With two names stored, the third gets 0xC000 + 2 = 0xC002. The check above stops at
        // 16384 names, so the sum stays within 0xFFFF.
        const auto number =
            static_cast<CLIPFORMAT>(kFirstRegisteredClipboardFormat + m_names.size());
        m_names.emplace_back(name);
        m_numbers.emplace(std::move(key), number);
        return number;
    }

    std::wstring Name(CLIPFORMAT format) const {
        std::lock_guard lock(m_mutex);
        if (format < kFirstRegisteredClipboardFormat)
            return {};
        // 0xC002 gives index 2; an index past the end is a number not handed out yet.
        const std::size_t index = format - kFirstRegisteredClipboardFormat;
        return index < m_names.size() ? m_names[index] : std::wstring();
    }

private:
    // Guards both tables. Leaf lock, any thread.
    mutable std::mutex m_mutex;
    std::unordered_map<std::wstring, CLIPFORMAT> m_numbers;  // folded name -> number
    std::vector<std::wstring> m_names;                       // index = number - 0xC000
};

}  // namespace

CLIPFORMAT RegisterClipboardFormat(std::wstring_view name) {
    try {
        return ClipboardFormatTable::Instance().Register(name);
    } catch (const std::bad_alloc&) {
        return 0;  // as the system answers when it cannot register
    }
}

std::wstring GetClipboardFormatName(CLIPFORMAT format) {
    return ClipboardFormatTable::Instance().Name(format);
}

}  // namespace torvik::com
