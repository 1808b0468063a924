/*
 * Gives the dialogs three queries on a connected server: the names of its groups, the state of one
 * group, and the text of an error code. Each query returns an empty result without a server, and
 * otherwise does its COM work inside RunBounded, filling a result that the lambda receives by
 * reference. ReadGroupState serves both the lookup by name and the enumeration by object.
 * ParseErrorCode and ErrorCodeFieldText convert the error code between the typed field and its
 * number, and need no server.
 */
#include "opcclient/dialogs/server_tools.h"

#include <cwctype>
#include <limits>

#include "platform/com/task_memory.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;
using namespace opc;

namespace {

// Result for text whose characters are acceptable but which yields no digits, such as "0x".
constexpr DWORD kUnreadableCode = 0xFFFFFFFFu;

bool IsDecimal(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Digits in `base` from the start of `text` as far as they go, saturating at 32 bits;
// nullopt when there are none.
std::optional<DWORD> ReadNumber(std::wstring_view text, int base) {
    std::uint64_t value = 0;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const wchar_t c = text[used];
        int digit = 0;
        if (IsDecimal(c))
            digit = c - L'0';
        else if (base == 16 && std::iswxdigit(c))
            digit = 10 + (std::towupper(c) - L'A');
        else
            break;
        // Clamping at every step keeps the 64-bit product from overflowing however long the text
        // is. Decimal "4294967296" ends as 4294967295.
        value = std::min<std::uint64_t>(value * base + digit, std::numeric_limits<DWORD>::max());
    }
    if (used == 0)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

[[nodiscard]] HRESULT NamesByName(IUnknown& enumerator, std::vector<std::wstring>& names) {
    ComPtr<IEnumString> list;
    TORVIK_RETURN_IF_FAILED(
        enumerator.QueryInterface(IEnumString::kIid, list.ReleaseAndGetVoidAddress()));
    LPWSTR name = nullptr;
    while (list->Next(1, &name, nullptr) == S_OK) {
        // A null name becomes an empty entry, and a long one is cut to the length limit. The copy
        // is made before the server's string is freed.
        names.emplace_back(
            std::wstring_view(name != nullptr ? name : L"").substr(0, kMaxToolNameLength));
        CoTaskMemFree(name);
    }
    return S_OK;
}

[[nodiscard]] HRESULT NamesByObject(IUnknown& enumerator, std::vector<std::wstring>& names) {
    ComPtr<IEnumUnknown> list;
    TORVIK_RETURN_IF_FAILED(
        enumerator.QueryInterface(IEnumUnknown::kIid, list.ReleaseAndGetVoidAddress()));
    IUnknown* object = nullptr;
    while (list->Next(1, &object, nullptr) == S_OK) {
        // Takes over the reference that Next returned, so it is released on each pass, also when
        // the object is skipped.
        auto held = ComPtr<IUnknown>::Attach(object);
        ComPtr<IOPCGroupStateMgt> state;
        GroupStateView view;
        // An object that offers no group state, or whose state cannot be read, is skipped; the
        // list can therefore be shorter than the enumeration.
        if (held && SUCCEEDED(held.As(&state)) && SUCCEEDED(ReadGroupState(*state, view)))
            names.push_back(std::move(view.name));
    }
    return S_OK;
}

}  // namespace

HRESULT ReadGroupState(IOPCGroupStateMgt& state, GroupStateView& out) {
    LPWSTR name = nullptr;
    BOOL active = FALSE;
    // The two handles are not passed on, but GetState has to be given somewhere to write them.
    OPCHANDLE client = 0;
    OPCHANDLE server = 0;
    TORVIK_RETURN_IF_FAILED(state.GetState(&out.updateRate, &active, &name, &out.timeBias,
                                           &out.deadband, &out.languageId, &client, &server));
    out.name = std::wstring_view(name != nullptr ? name : L"").substr(0, kMaxToolNameLength);
    out.active = active != FALSE;
    CoTaskMemFree(name);
    return S_OK;
}

// Without an x the text must be all decimal digits: "123" gives 123, while "12A" and empty text
// give nullopt. With an x, the part before the first one must be decimal and the part after it
// hexadecimal, so a second x is refused.
std::optional<DWORD> ParseErrorCode(std::wstring_view text) {
    const std::size_t x = text.find_first_of(L"xX");
    if (x == std::wstring_view::npos) {
        if (text.empty() || !std::all_of(text.begin(), text.end(), IsDecimal))
            return std::nullopt;
        return ReadNumber(text, 10);
    }
    const std::wstring_view before = text.substr(0, x);
    const std::wstring_view after = text.substr(x + 1);
    if (!std::all_of(before.begin(), before.end(), IsDecimal) ||
        !std::all_of(after.begin(), after.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; }))
        return std::nullopt;
    // Read as the C library's %X reads: an optional 0x prefix, then hexadecimal digits.
    const std::wstring_view digits = before == L"0" ? after : text;
    // "0x1F" reads "1F" and gives 31. "12x5" is read whole and stops at the x, giving 0x12. "x5"
    // stops at once and gives kUnreadableCode.
    return ReadNumber(digits, 16).value_or(kUnreadableCode);
}

std::wstring ErrorCodeFieldText(DWORD code) {
    return text::Format(L"0x%08X", code);
}

std::vector<std::wstring> ServerTools::EnumerateGroups(OPCENUMSCOPE scope, bool byName) {
    if (!m_server)
        return {};
    std::vector<std::wstring> names;
    (void)RunBounded<std::vector<std::wstring>>(
        m_services,
        [server = m_server, scope, byName](std::vector<std::wstring>& out) {
            ComPtr<IUnknown> enumerator;
            // The interface requested here must match the walker chosen below, since each one
            // queries the enumerator for its own interface.
            const IID& iid = byName ? IEnumString::kIid : IEnumUnknown::kIid;
            TORVIK_RETURN_IF_FAILED(
                server->CreateGroupEnumerator(scope, iid, enumerator.ReleaseAndGetAddressOf()));
            // A success without an enumerator means there are no groups to list, not an error.
            if (!enumerator)
                return S_OK;
            return byName ? NamesByName(*enumerator, out) : NamesByObject(*enumerator, out);
        },
        &names);
    return names;
}

std::optional<GroupStateView> ServerTools::GroupByName(const std::wstring& name) {
    if (!m_server)
        return std::nullopt;
    GroupStateView view;
    const HRESULT hr = RunBounded<GroupStateView>(
        m_services,
        [server = m_server, name = name.substr(0, kMaxToolNameLength)](GroupStateView& out) {
            ComPtr<IUnknown> group;
            TORVIK_RETURN_IF_FAILED(server->GetGroupByName(name.c_str(), IOPCGroupStateMgt::kIid,
                                                           group.ReleaseAndGetAddressOf()));
            ComPtr<IOPCGroupStateMgt> state;
            TORVIK_RETURN_IF_FAILED(group.As(&state));
            return ReadGroupState(*state, out);
        },
        &view);
    if (FAILED(hr))
        return std::nullopt;
    return view;
}

std::optional<std::wstring> ServerTools::ErrorString(DWORD code) {
    if (!m_server)
        return std::nullopt;
    std::wstring text;
    const HRESULT hr = RunBounded<std::wstring>(
        m_services,
        [server = m_server, code](std::wstring& out) {
            LPWSTR string = nullptr;
            // The cast keeps the bits, so 0x80004005 reaches the server as the negative HRESULT
            // with that pattern.
            const HRESULT called = server->GetErrorString(static_cast<HRESULT>(code), 0, &string);
            if (string != nullptr)
                out = string;
            CoTaskMemFree(string);
            return called;
        },
        &text);
    // An empty text counts as no text, so a returned string always has something to show.
    if (FAILED(hr) || text.empty())
        return std::nullopt;
    return text;
}

}  // namespace torvik::opcclient::dialogs
