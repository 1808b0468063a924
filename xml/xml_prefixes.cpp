#include "xml/xml_prefixes.h"

#include <vector>

#include "xml/detail/escaping.h"
#include "xml/detail/node_scanner.h"
#include "xml/detail/start_tag.h"

namespace torvik::xml {
namespace {

using namespace std::string_view_literals;

constexpr std::wstring_view kXmlNamespace = L"http://www.w3.org/XML/1998/namespace";

struct Binding {
    std::wstring prefix;  // empty for the default namespace
    std::wstring uri;     // empty: undeclared
};

struct OpenElement {
    std::wstring writtenAs;  // the name in the source
    std::wstring renamed;    // the name in the result
    std::size_t bindingsBefore = 0;
};

struct SplitName {
    std::wstring_view prefix;
    std::wstring_view localName;
};

SplitName Split(std::wstring_view name) {
    const std::size_t colon = name.find(L':');
    if (colon == std::wstring_view::npos) {
        return {{}, name};
    }
    return {name.substr(0, colon), name.substr(colon + 1)};
}

class PrefixRewriter {
public:
    explicit PrefixRewriter(const PrefixChooser& choose) : m_choose(choose) {}

    std::wstring Rewrite(std::wstring_view text) {
        std::wstring out;
        out.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            const detail::Node node = detail::ScanNode(text, pos);
            const std::wstring_view markup = text.substr(node.start, node.length);
            pos = node.start + node.length;
            if (node.error == detail::ScanError::kNone &&
                node.kind == detail::NodeKind::kStartTag) {
                StartTag(markup, node.emptyElement, out);
            } else if (node.error == detail::ScanError::kNone &&
                       node.kind == detail::NodeKind::kEndTag) {
                EndTag(markup, out);
            } else {
                out += markup;
            }
        }
        return out;
    }

private:
    std::wstring_view Lookup(std::wstring_view prefix) const {
        if (prefix == L"xml"sv) {
            return kXmlNamespace;
        }
        for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
            if (it->prefix == prefix) {
                return it->uri;
            }
        }
        return {};
    }

    // Appends `name` as `choose` renames it.
    void AppendRenamed(std::wstring& out, std::wstring_view name, bool isAttribute) const {
        const SplitName split = Split(name);
        // Without a local part there is nothing a new prefix could stand before.
        if ((isAttribute && split.prefix.empty()) || split.localName.empty()) {
            out += name;
            return;
        }
        const NameInScope inScope{split.prefix, split.localName, Lookup(split.prefix), isAttribute};
        const std::optional<std::wstring_view> prefix = m_choose(inScope);
        // A local part that cannot start a name stays behind its prefix, so the markup
        // keeps its shape.
        const wchar_t first = prefix && !prefix->empty() ? (*prefix)[0] : split.localName[0];
        if (!prefix || !detail::StartsName(first)) {
            out += name;
            return;
        }
        out += *prefix;
        if (!prefix->empty()) {
            out += L':';
        }
        out += split.localName;
    }

    static bool IsDeclaration(std::wstring_view attributeName) {
        return attributeName == L"xmlns"sv || attributeName.starts_with(L"xmlns:"sv);
    }

    // Calls `visit(span, name)` for each attribute of `tag` after its name ends at `nameEnd`.
    template <class Visit>
    static void ForEachAttribute(std::wstring_view tag, std::size_t nameEnd, Visit visit) {
        for (std::size_t pos = nameEnd;;) {
            const std::optional<detail::AttributeSpan> span = detail::NextAttribute(tag, pos);
            if (!span) {
                return;
            }
            pos = span->end;
            visit(*span, tag.substr(span->nameStart, span->nameEnd - span->nameStart));
        }
    }

    // The namespace declarations of a start tag apply to the tag's own names, so they are
    // bound before any name is renamed.
    void Bind(std::wstring_view tag, std::size_t nameEnd) {
        if (tag.find(L"xmlns"sv, nameEnd) == std::wstring_view::npos) {
            return;  // nearly every tag: nothing to bind
        }
        ForEachAttribute(
            tag, nameEnd, [&](const detail::AttributeSpan& span, std::wstring_view name) {
                if (!IsDeclaration(name)) {
                    return;
                }
                Binding binding;
                binding.prefix = name.size() > 5 ? std::wstring(name.substr(6)) : std::wstring();
                detail::AppendUnescaped(binding.uri, tag.substr(span.valueStart, span.valueLength));
                m_bindings.push_back(std::move(binding));
            });
    }

    void StartTag(std::wstring_view tag, bool empty, std::wstring& out) {
        const std::size_t nameEnd = detail::TagNameEnd(tag, 1);
        const std::wstring_view name = tag.substr(1, nameEnd - 1);
        const std::size_t bindingsBefore = m_bindings.size();
        Bind(tag, nameEnd);
        out += L'<';
        const std::size_t renamedStart = out.size();
        AppendRenamed(out, name, false);
        if (!empty) {
            m_open.push_back(OpenElement{std::wstring(name),
                                         out.substr(renamedStart, out.size() - renamedStart),
                                         bindingsBefore});
        }
        // Only a prefixed attribute can be renamed; without a ":" the rest goes as it is.
        std::size_t copied = nameEnd;
        if (tag.find(L':', nameEnd) != std::wstring_view::npos) {
            ForEachAttribute(tag, nameEnd,
                             [&](const detail::AttributeSpan& span, std::wstring_view attribute) {
                                 if (IsDeclaration(attribute)) {
                                     return;
                                 }
                                 out += tag.substr(copied, span.nameStart - copied);
                                 AppendRenamed(out, attribute, true);
                                 copied = span.nameEnd;
                             });
        }
        out += tag.substr(copied);
        if (empty) {
            m_bindings.resize(bindingsBefore);
        }
    }

    void EndTag(std::wstring_view tag, std::wstring& out) {
        const std::size_t nameEnd = detail::TagNameEnd(tag, 2);
        const std::wstring_view name = tag.substr(2, nameEnd - 2);
        // An end tag closes the innermost open element of its name, and the unended ones
        // inside it; one that closes nothing is renamed where it stands.
        std::size_t depth = m_open.size();
        while (depth > 0 && m_open[depth - 1].writtenAs != name) {
            --depth;
        }
        out += L"</"sv;
        if (depth == 0) {
            AppendRenamed(out, name, false);
        } else {
            out += m_open[depth - 1].renamed;
            m_bindings.resize(m_open[depth - 1].bindingsBefore);
            m_open.resize(depth - 1);
        }
        out += tag.substr(nameEnd);
    }

    const PrefixChooser& m_choose;
    std::vector<Binding> m_bindings;  // in scope, innermost last
    std::vector<OpenElement> m_open;
};

}  // namespace

std::wstring RewriteNamePrefixes(std::wstring_view text, const PrefixChooser& choose) {
    return PrefixRewriter(choose).Rewrite(text);
}

}  // namespace torvik::xml
