// File: xml/detail/open_element_stack.h
//
// The elements a parse has opened and not yet closed, with a search for the innermost one of a
// given name. The search compares names from the top down, which is cheap when end tags match
// (every element passed over is closed by the match). End tags that match nothing would make
// that quadratic on hostile input, so once such misses have cost kMissBudget comparisons the
// stack keeps a name index and answers in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torvik::xml::detail {

class OpenElementStack {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // Comparisons spent on end tags that matched nothing before the name index is built.
    static constexpr std::size_t kMissBudget = std::size_t{1} << 20;

    struct Entry {
        std::uint32_t element;
        std::wstring_view name;
        std::size_t previousSameName = npos;  // kept only while the name index exists
    };

    explicit OpenElementStack(bool ignoreCase);

    void Push(std::uint32_t element, std::wstring_view name);
    void Pop();
    bool Empty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    const Entry& At(std::size_t depth) const { return m_entries[depth]; }
    const Entry& Top() const { return m_entries.back(); }

    // The depth (0 = outermost) of the innermost open element named `name`, or npos.
    std::size_t FindInnermost(std::wstring_view name);

private:
    struct NameHash {
        bool ignoreCase;
        std::size_t operator()(std::wstring_view name) const;
    };
    struct NameEqual {
        bool ignoreCase;
        bool operator()(std::wstring_view a, std::wstring_view b) const;
    };

    void BuildIndex();

    bool m_ignoreCase;
    std::vector<Entry> m_entries;
    std::size_t m_missCost = 0;
    bool m_indexed = false;
    std::unordered_map<std::wstring_view, std::size_t, NameHash, NameEqual> m_innermost;
};

}  // namespace torvik::xml::detail
