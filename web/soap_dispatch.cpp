#include "web/soap_dispatch.h"

#include "platform/text/utf.h"

namespace torvik::web {
namespace {

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    std::wstring result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::wstring::npos;
         found = text.find(from, start)) {
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
    }
    if (start == 0) {
        return;
    }
    result.append(text, start, std::wstring::npos);
    text = std::move(result);
}

}  // namespace

std::optional<std::string> OperationNameFromSoapAction(std::string_view soapAction) {
    std::string_view copy = soapAction.substr(0, kMaxOperationSourceLength);
    const std::size_t lastQuote = copy.rfind('"');
    if (lastQuote != std::string_view::npos) {
        copy = copy.substr(0, lastQuote);
    }
    const std::size_t lastSlash = copy.rfind('/');
    if (lastSlash == std::string_view::npos || lastSlash == 0) {
        return std::nullopt;
    }
    return std::string(copy.substr(lastSlash + 1));
}

std::optional<std::string> OperationNameFromPath(std::string_view path) {
    const std::string_view copy = path.substr(0, kMaxOperationSourceLength);
    const std::size_t slash = copy.find('/', 1);
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = copy.substr(slash + 1);
    return std::string(rest.substr(0, rest.find('/')));
}

std::wstring NormalizeRequestText(std::string_view utf8Body) {
    if (!text::IsValidUtf8(utf8Body)) {
        return {};
    }
    std::wstring text = text::Utf8ToWide(utf8Body);
    ReplaceAll(text, L"SOAP-ENV", L"soap");
    ReplaceAll(text, L"ns1:", L"");
    return text;
}

}  // namespace torvik::web
