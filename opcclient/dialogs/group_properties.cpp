/*
 * Turns the texts typed for an OPC group into checked numbers and carries them between the page,
 * the group's server and the client's own configuration. The texts in m_fields are the working
 * copy: loading writes them, and Validate, Apply, StoreIntoGroup and CreateGroup each parse them
 * again through ParseGroupFields. Calls to the group-state interface run through RunBounded, and
 * their answer reaches the page only after they succeed. An existing group is loaded from its
 * configuration and then from its server, and ends in StoreIntoGroup; a new one has a null m_group
 * and ends in CreateGroup.
 */
#include "opcclient/dialogs/group_properties.h"

#include <cwchar>
#include <limits>

#include "app/event_log.h"
#include "opcclient/dialogs/server_tools.h"
#include "opcclient/runtime.h"
#include "opcclient/server_connection.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"

namespace torvik::opcclient::dialogs {

using namespace com;

namespace {

// Texts of the page's range checks.
constexpr unsigned kUpdateRateRangeText = 10400;
constexpr unsigned kTimeBiasRangeText = 10401;
constexpr unsigned kDeadbandRangeText = 10402;
constexpr unsigned kLanguageIdRangeText = 10403;
constexpr unsigned kGroupNameTooLongText = 10404;
// "Failed to add group '%s' to server '%s' (No Connection)."
constexpr unsigned kGroupNoConnectionMessage = 16008;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// A text of decimal digits only, no greater than `max`.
std::optional<std::uint64_t> ParseDigits(const std::wstring& text, std::uint64_t max) {
    // Ten digits are enough for 4294967295, the largest DWORD, and keep the sum below far from
    // overflowing 64 bits. The limit counts characters, so leading zeros use it up too:
    // 00000000001 is refused.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    // As an update rate, 4294967296 still has ten digits and gets through the loop; this
    // comparison refuses it.
    return value <= max ? std::optional(value) : std::nullopt;
}

std::optional<float> ParseDeadband(const std::wstring& text) {
    if (text.empty())
        return std::nullopt;
    wchar_t* end = nullptr;
    const double value = std::wcstod(text.c_str(), &end);
    // The whole text must be consumed, so 5x is refused. The range test is negated as a whole
    // because a NaN fails every comparison: it would slip past a test for below 0 or above 100.
    if (end != text.c_str() + text.size() || !(value >= 0.0 && value <= 100.0))
        return std::nullopt;
    return static_cast<float>(value);
}

// The group's state as its server reports it.
[[nodiscard]] HRESULT ReadState(opc::IOPCGroupStateMgt& state, GroupSettings& out) {
    GroupStateView view;
    TORVIK_RETURN_IF_FAILED(ReadGroupState(state, view));
    // `out` is written only after the read succeeded. The update method is not among the values
    // read, so callers have to put it back themselves.
    out.name = std::move(view.name);
    out.updateRate = view.updateRate;
    out.active = view.active;
    out.timeBias = view.timeBias;
    out.deadband = view.deadband;
    out.languageId = view.languageId;
    return S_OK;
}

// The reverse of ParseGroupFields, except that %g keeps six significant digits: a dead band of
// 12.34567 is shown as 12.3457, and that is what the next parse reads.
GroupFields FieldsOf(const GroupSettings& settings) {
    GroupFields fields;
    fields.name = settings.name;
    fields.updateRate = std::to_wstring(settings.updateRate);
    fields.timeBias = std::to_wstring(settings.timeBias);
    fields.deadband = text::Format(L"%g", settings.deadband);
    fields.languageId = std::to_wstring(settings.languageId);
    fields.active = settings.active;
    fields.updateMethod = settings.updateMethod;
    return fields;
}

}  // namespace

bool AcceptsCharacter(GroupField field, wchar_t c) {
    switch (field) {
        case GroupField::kName:
            return true;
        case GroupField::kDeadband:
            // The minus sign is needed for exponents such as 1E-1, which reads as 0.1. A negative
            // dead band such as -5 therefore passes here and is refused later by ParseDeadband.
            return IsDigit(c) || c == L'-' || c == L'.' || c == L'E' || c == L'e';
        default:
            return IsDigit(c);
    }
}

// The first failing check decides `error`, so with two bad fields the operator sees one text at a
// time, in the order name, update rate, time bias, dead band, language id. On success `error`
// keeps whatever it held.
std::optional<GroupSettings> ParseGroupFields(const GroupFields& fields, std::wstring* error) {
    const auto fail = [error](unsigned text) {
        *error = system::LoadString(text);
        return std::nullopt;
    };
    if (fields.name.size() > kMaxGroupNameLength)
        return fail(kGroupNameTooLongText);
    const auto rate = ParseDigits(fields.updateRate, std::numeric_limits<DWORD>::max());
    if (!rate)
        return fail(kUpdateRateRangeText);
    // The limit is that of a signed LONG, 2147483647, so the cast further down cannot turn a large
    // number negative.
    const auto bias = ParseDigits(fields.timeBias, std::numeric_limits<LONG>::max());
    if (!bias)
        return fail(kTimeBiasRangeText);
    const auto deadband = ParseDeadband(fields.deadband);
    if (!deadband)
        return fail(kDeadbandRangeText);
    const auto lcid = ParseDigits(fields.languageId, std::numeric_limits<DWORD>::max());
    if (!lcid)
        return fail(kLanguageIdRangeText);
    GroupSettings settings;
    settings.name = fields.name;
    settings.updateRate = static_cast<DWORD>(*rate);
    settings.timeBias = static_cast<LONG>(*bias);
    settings.deadband = *deadband;
    settings.languageId = static_cast<DWORD>(*lcid);
    settings.active = fields.active;
    // An index outside the list is pulled to its nearest end instead of being reported: -1 becomes
    // 0.
    settings.updateMethod = std::clamp(fields.updateMethod, 0, app::kUpdateOpc20);
    return settings;
}

// The server and the group are borrowed, not copied, so both must outlive the sheet.
GroupSheetModel::GroupSheetModel(app::CVServer& server, app::CVGroup* group,
                                 DialogCallServices services)
    : m_server(server), m_group(group), m_services(std::move(services)) {}

GroupSheetModel GroupSheetModel::ForNewGroup(app::CVServer& server, DialogCallServices services) {
    return GroupSheetModel(server, nullptr, std::move(services));
}

GroupSheetModel GroupSheetModel::ForGroup(app::CVGroup& group, DialogCallServices services) {
    GroupSheetModel sheet(*group.Server(), &group, std::move(services));
    // Has to come first: LoadFromServer overwrites these fields when it gets an answer and leaves
    // them alone otherwise.
    sheet.LoadFromGroup();
    (void)sheet.LoadFromServer();  // the configuration stays shown when the server cannot say
    return sheet;
}

void GroupSheetModel::LoadFromGroup() {
    GroupSettings settings;
    settings.name = m_group->Name();
    settings.updateRate = m_group->UpdateRate();
    settings.timeBias = m_group->Bias();
    settings.deadband = m_group->Deadband();
    settings.languageId = m_group->LanguageID();
    settings.active = m_group->Active() != 0;
    settings.updateMethod = m_group->UpdateMethod();
    m_fields = FieldsOf(settings);
}

// S_OK does not prove that the server was read: a group without the state interface gives it too,
// with the fields unchanged.
HRESULT GroupSheetModel::LoadFromServer() {
    ComPtr<opc::IOPCGroupStateMgt> state = GroupRuntimeOf(*m_group).stateMgt;
    if (!state)
        return S_OK;
    GroupSettings settings;
    // The lambda holds its own ComPtr, so a call that runs on after the time-out still has a live
    // interface. On failure the macro returns before m_fields is touched.
    TORVIK_RETURN_IF_FAILED(RunBounded<GroupSettings>(
        m_services, [state](GroupSettings& out) { return ReadState(*state, out); }, &settings));
    settings.updateMethod = m_group->UpdateMethod();  // always the group's own
    m_fields = FieldsOf(settings);
    return S_OK;
}

std::wstring GroupSheetModel::Title() const {
    std::wstring title = system::LoadString(10026);
    if (m_group != nullptr)
        title += text::Format(system::LoadString(5003), m_group->ItemCount());
    return title;
}

bool GroupSheetModel::Validate(std::wstring* error) const {
    return ParseGroupFields(m_fields, error).has_value();
}

// State, name and read-back form one bounded call, so a single time-out covers all three. The
// steps are not undone: if SetName fails after SetState succeeded, the server keeps the new state
// while the page keeps the typed texts and stays modified.
HRESULT GroupSheetModel::Apply() {
    std::wstring error;
    const auto settings = ParseGroupFields(m_fields, &error);
    if (!settings || IsNew())
        return E_INVALIDARG;
    ComPtr<opc::IOPCGroupStateMgt> state = GroupRuntimeOf(*m_group).stateMgt;
    if (!state) {
        // With no interface to send to, the edits count as applied. They remain in the fields,
        // from which StoreIntoGroup takes them.
        m_modified = false;
        return S_OK;
    }
    // Read before the call starts, because the call's thread may use only what the lambda captured
    // by value.
    const opc::OPCHANDLE clientHandle = m_group->Identity();
    GroupSettings answer;
    TORVIK_RETURN_IF_FAILED(RunBounded<GroupSettings>(
        m_services,
        [state, wanted = *settings, clientHandle](GroupSettings& out) {
            DWORD rate = wanted.updateRate;
            // SetState requires a place for the revised rate, but the value is not used: ReadState
            // below fetches the rate the server settled on.
            DWORD revised = 0;
            BOOL active = wanted.active ? TRUE : FALSE;
            LONG bias = wanted.timeBias;
            float deadband = wanted.deadband;
            DWORD lcid = wanted.languageId;
            opc::OPCHANDLE client = clientHandle;
            TORVIK_RETURN_IF_FAILED(
                state->SetState(&rate, &revised, &active, &bias, &deadband, &lcid, &client));
            TORVIK_RETURN_IF_FAILED(state->SetName(wanted.name.c_str()));
            return ReadState(*state, out);
        },
        &answer));
    // ReadState leaves this at the default of GroupSettings, so without this line the operator's
    // choice would be lost on Apply.
    answer.updateMethod = m_fields.updateMethod;
    m_fields = FieldsOf(answer);
    m_modified = false;
    return S_OK;
}

// A failing Apply does not stop the store: the page still goes into the configuration, and the
// caller learns of the failure from the returned HRESULT.
HRESULT GroupSheetModel::StoreIntoGroup() {
    std::wstring error;
    if (IsNew() || !ParseGroupFields(m_fields, &error))
        return E_INVALIDARG;
    // Apply may replace the fields with the server's answer, which is why they are parsed again
    // afterwards. If 250 was typed and the server answered 500, then 500 is stored.
    const HRESULT applied = m_modified ? Apply() : S_OK;
    const auto settings = ParseGroupFields(m_fields, &error);
    std::wstring name = settings->name;
    if (name.empty()) {
        name = kDefaultGroupName;
        (void)m_server.MakeUniqueGroupName(name);
    }
    m_group->SetName(name);
    m_group->SetUpdateRate(settings->updateRate);
    m_group->SetBias(settings->timeBias);
    m_group->SetDeadband(settings->deadband);
    m_group->SetLanguageID(settings->languageId);
    m_group->SetActive(settings->active ? 1 : 0);
    m_group->SetUpdateMethod(settings->updateMethod);
    return applied;
}

app::CVGroup* GroupSheetModel::CreateGroup(const ClientServices& clientServices,
                                           bool serverAlive) const {
    std::wstring error;
    const auto settings = ParseGroupFields(m_fields, &error);
    if (!IsNew() || !settings)
        return nullptr;
    // Allocated only once the fields have parsed, so the null return above leaves nothing behind.
    // Each path below links the group to the server before the pointer is returned.
    auto* group = new app::CVGroup(&m_server);
    std::wstring name = settings->name;
    // A live server names an unnamed group itself.
    if (name.empty() && !serverAlive) {
        name = kDefaultGroupName;
        (void)m_server.MakeUniqueGroupName(name);
    }
    group->SetName(name);
    group->SetActive(settings->active ? 1 : 0);
    group->SetLanguageID(settings->languageId);
    group->SetDeadband(settings->deadband);
    group->SetBias(settings->timeBias);
    group->SetUpdateRate(settings->updateRate);
    group->SetUpdateMethod(settings->updateMethod);
    // Only a server that is connected but not alive falls through. A disconnected one also goes to
    // AddGroup.
    if (serverAlive || !IsServerConnected(m_server)) {
        ServerConnection(m_server, clientServices).AddGroup(*group, false);
        return group;
    }
    // Connected but silent: asking it to add the group would hang the operator's window. The
    // group joins the project unconnected, as on a disconnected server, and is created when
    // the server is connected again.
    m_server.LinkGroup(group);
    app::LogEvent(kGroupNoConnectionMessage, group->Name(), m_server.ProgID());
    return group;
}

}  // namespace torvik::opcclient::dialogs
