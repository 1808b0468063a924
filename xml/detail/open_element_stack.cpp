/*
 * Keeps the open elements in a vector and finds the innermost one of a name by walking down from
 * the top. Failed searches add up their cost, and past a budget a map from name to innermost depth
 * is built. From then on pushes and pops must keep the map in step with the vector, using links
 * between entries of the same name. Names are views, so the text they point into must outlive
 * their entries.
 */
#include "xml/detail/open_element_stack.h"

#include "xml/detail/start_tag.h"

namespace torvik::xml::detail {

namespace {

constexpr std::size_t kInitialDepth = 8;

wchar_t FoldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace

std::size_t OpenElementStack::NameHash::operator()(std::wstring_view name) const {
    std::size_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : name) {
        // Folds exactly when NameEqual ignores case; names that compare equal must hash equal or
        // the map would miss them.
        hash ^= static_cast<std::size_t>(ignoreCase ? FoldAscii(c) : c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool OpenElementStack::NameEqual::operator()(std::wstring_view a, std::wstring_view b) const {
    return NamesMatch(a, b, ignoreCase);
}

OpenElementStack::OpenElementStack(bool ignoreCase)
    : m_ignoreCase(ignoreCase), m_innermost(0, NameHash{ignoreCase}, NameEqual{ignoreCase}) {
    m_entries.reserve(kInitialDepth);
}

void OpenElementStack::Push(std::uint32_t element, std::wstring_view name) {
    Entry entry{element, name, npos};
    if (m_indexed) {
        // try_emplace leaves an existing slot alone. With "a" at depth 0 and "b" at 1, pushing "a"
        // links the new entry to 0 and sets the slot to 2.
        auto [slot, inserted] = m_innermost.try_emplace(name, m_entries.size());
        if (!inserted) {
            entry.previousSameName = slot->second;
            slot->second = m_entries.size();
        }
    }
    m_entries.push_back(entry);
}

// The stack must not be empty. The map is updated first, while the top entry still exists.
void OpenElementStack::Pop() {
    if (m_indexed) {
        const Entry& top = m_entries.back();
        if (top.previousSameName == npos) {
            m_innermost.erase(top.name);
        } else {
            m_innermost[top.name] = top.previousSameName;
        }
    }
    m_entries.pop_back();
}

std::size_t OpenElementStack::FindInnermost(std::wstring_view name) {
    if (m_entries.empty())
        return npos;
    if (NamesMatch(m_entries.back().name, name, m_ignoreCase))
        return m_entries.size() - 1;
    if (m_indexed) {
        const auto found = m_innermost.find(name);
        return found == m_innermost.end() ? npos : found->second;
    }
    // Starts below the top, which was compared above; a stack of one skips the loop.
    for (std::size_t depth = m_entries.size() - 1; depth-- > 0;) {
        if (NamesMatch(m_entries[depth].name, name, m_ignoreCase))
            return depth;
    }
    // With 1024 open elements, 1024 misses reach the budget exactly and the next one builds the
    // index.
    m_missCost += m_entries.size();
    if (m_missCost > kMissBudget)
        BuildIndex();
    return npos;
}

// Goes from the outermost entry inwards, so the last write to a slot is the innermost depth.
void OpenElementStack::BuildIndex() {
    m_indexed = true;
    m_innermost.clear();
    for (std::size_t depth = 0; depth < m_entries.size(); ++depth) {
        auto [slot, inserted] = m_innermost.try_emplace(m_entries[depth].name, depth);
        m_entries[depth].previousSameName = inserted ? npos : slot->second;
        slot->second = depth;
    }
}

}  // namespace torvik::xml::detail
