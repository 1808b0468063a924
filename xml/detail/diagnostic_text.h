// File: xml/detail/diagnostic_text.h
//
// The diagnostic text of a document: one empty element per event, for example
// `<lone_end_tag tagname="b" offset="12"/>`. It stops growing at kMaxLength characters so that
// hostile input cannot make it large; values are cut to kMaxValueLength characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace torvik::xml::detail {

struct DiagnosticAttribute {
    DiagnosticAttribute(const wchar_t* attributeName, std::wstring_view value)
        : name(attributeName), text(value) {}
    DiagnosticAttribute(const wchar_t* attributeName, std::uint64_t value)
        : name(attributeName), number(value), isNumber(true) {}

    const wchar_t* name;
    std::wstring_view text;
    std::uint64_t number = 0;
    bool isNumber = false;
};

class DiagnosticText {
public:
    static constexpr std::size_t kMaxLength = 1000;
    static constexpr std::size_t kMaxValueLength = 64;

    void Clear() {
        m_text.clear();
        m_full = false;
    }
    // True once an entry did not fit; callers skip building entries then.
    bool IsFull() const { return m_full; }
    const std::wstring& Text() const { return m_text; }

    void Add(std::wstring_view event, std::initializer_list<DiagnosticAttribute> attributes = {});

private:
    std::wstring m_text;
    bool m_full = false;
};

}  // namespace torvik::xml::detail
