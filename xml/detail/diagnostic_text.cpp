/*
 * Formats each event as an empty XML element in a separate string, so its length is known before
 * it is stored.
 */
#include "xml/detail/diagnostic_text.h"

#include "xml/xml_escape.h"

namespace torvik::xml::detail {

void DiagnosticText::Add(std::wstring_view event,
                         std::initializer_list<DiagnosticAttribute> attributes) {
    if (m_full)
        return;
    std::wstring entry = L"<";
    entry += event;
    for (const auto& attribute : attributes) {
        entry += L' ';
        entry += attribute.name;
        entry += L"=\"";
        if (attribute.isNumber) {
            entry += std::to_wstring(attribute.number);
        } else {
            // Cut before escaping, so no entity is split; the escaped value may be longer than the
            // limit.
            AppendEscapedAttribute(entry, attribute.text.substr(0, kMaxValueLength));
        }
        entry += L'"';
    }
    entry += L"/>";
    if (m_text.size() + entry.size() > kMaxLength) {
        // The entry is dropped whole, and later ones are refused until Clear, even shorter ones.
        m_full = true;
        return;
    }
    m_text += entry;
}

}  // namespace torvik::xml::detail
