/*
 * Builds a fixed table of simulated items in the constructor and answers lookups, reads, writes
 * and browsing from it. FindItem turns an id into a key; ReadItem and WriteItem work by key,
 * computing a waveform from the time since construction or using a value stored under m_mutex.
 * Writes to control items pass through ApplyControl into the SimulationControl, whose pauses,
 * refusals and injected failures the item calls consult first. Leaves of the large branch are
 * outside the table and made on demand from an index, with keys following the table's last one.
 */
#include "servers/sim/simulation_space.h"

#include <array>
#include <cmath>
#include <cwchar>
#include <numbers>
#include <optional>
#include <string_view>

#include "platform/com/safearray.h"
#include "platform/opc/opc_constants.h"
#include "platform/system/file_time.h"

namespace torvik::sim {

using namespace com;
using namespace opc;

namespace {

// Half of kPeriodMs has to stay a multiple of kStepMs. Level rounds the time down to a step before
// it looks for the square's flip, while SegmentStart divides the unrounded time; with a half
// period of 5050 the value would flip at 5100 but carry the time 5050.
constexpr DWORD kPeriodMs = 10'000;
constexpr DWORD kStepMs = 100;
constexpr DWORD kRandomStepMs = 1'000;
constexpr ULONG kArrayLength = 10;
constexpr std::wstring_view kControlBranch = L"Control.";
constexpr std::wstring_view kLargeBranch = L"Large";
constexpr std::wstring_view kLargeLeafName = L"Leaf";
constexpr std::size_t kLargeLeafDigits = 6;  // up to SimulationControl::kMaxLargeBranchLeaves

struct TypeEntry {
    std::wstring_view name;
    VARTYPE type;
    // Unsigned types (and Boolean) move over 0..100, the others over -100..100.
    bool isUnsigned;
};

// Each row yields five items, one in each waveform branch and one in Static. A new row also shifts
// the keys of the items after it, and with them the seeds of the random values.
constexpr std::array<TypeEntry, 18> kTypes{{
    {L"Boolean", VT_BOOL, true},
    {L"Byte", VT_UI1, true},
    {L"ByteArray", VT_UI1 | VT_ARRAY, true},
    {L"Char", VT_I1, false},
    {L"CharArray", VT_I1 | VT_ARRAY, false},
    {L"Word", VT_UI2, true},
    {L"WordArray", VT_UI2 | VT_ARRAY, true},
    {L"Short", VT_I2, false},
    {L"ShortArray", VT_I2 | VT_ARRAY, false},
    {L"DWord", VT_UI4, true},
    {L"DWordArray", VT_UI4 | VT_ARRAY, true},
    {L"Long", VT_I4, false},
    {L"LongArray", VT_I4 | VT_ARRAY, false},
    {L"Float", VT_R4, false},
    {L"FloatArray", VT_R4 | VT_ARRAY, false},
    {L"Double", VT_R8, false},
    {L"DoubleArray", VT_R8 | VT_ARRAY, false},
    {L"String", VT_BSTR, false},
}};

constexpr std::array<std::wstring_view, 5> kWords{L"Alpha", L"Bravo", L"Charlie", L"Delta",
                                                  L"Echo"};

struct ControlEntry {
    std::wstring_view name;
    VARTYPE type;
};

// BuildItems makes an item of each row and ApplyControl compares the same names. A writable row
// without a case there is still accepted: its value is stored and read back but switches nothing.
constexpr std::array<ControlEntry, 13> kControls{{
    {L"RequestShutdown", VT_BSTR},
    {L"StopAnsweringSeconds", VT_I4},
    {L"RefuseItem", VT_BSTR},
    {L"AcceptItem", VT_BSTR},
    {L"FailReads", VT_BSTR},
    {L"FailWrites", VT_BSTR},
    {L"FailCall", VT_BSTR},
    {L"DisableInterface", VT_BSTR},
    {L"EnableInterface", VT_BSTR},
    {L"FastestUpdateRate", VT_UI4},
    {L"LargeBranchLeaves", VT_UI4},
    {L"Reset", VT_BOOL},
    {L"Help", VT_BSTR},
}};

constexpr std::wstring_view kHelpText =
    L"Write RequestShutdown (reason), StopAnsweringSeconds, RefuseItem, AcceptItem, "
    L"FailReads/FailWrites (\"ItemID=HRESULT\"), FailCall (\"IOPCServer::AddGroup=HRESULT\", "
    L"\"IOPCAsyncIO2::Read=HRESULT\"), DisableInterface, EnableInterface (\"IOPCAsyncIO2\"), "
    L"FastestUpdateRate, LargeBranchLeaves (leaves of branch Large), Reset (true).";

// Mixes the bits of x without keeping any state, so the same input gives the same number on any
// thread. The multiplications are meant to wrap modulo 2^64.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The waveform's value at `ms` milliseconds after the start.
double Level(SimulationSpace::Behaviour behaviour, bool isUnsigned, std::uint64_t seed, DWORD ms) {
    using Behaviour = SimulationSpace::Behaviour;
    // At 12345 ms the step is 12300, which is 2300 into the second period, so a ramp gives 23. The
    // last step of a period, 9900, gives 99; the next one starts again at 0.
    const DWORD step = ms - ms % kStepMs;
    switch (behaviour) {
        case Behaviour::kRamp:
            return 100.0 * (step % kPeriodMs) / kPeriodMs;
        case Behaviour::kSine: {
            const double s = std::sin(2.0 * std::numbers::pi * (step % kPeriodMs) / kPeriodMs);
            return isUnsigned ? 50.0 + 50.0 * s : 100.0 * s;
        }
        // Signed types also alternate between 0 and 100 here, which is why BuildItems gives a low
        // limit of -100 to signed sines alone.
        case Behaviour::kSquare:
            return (step / (kPeriodMs / 2)) % 2 == 0 ? 0.0 : 100.0;
        case Behaviour::kRandom: {
            // Seed and second fully determine the number, so repeated reads within one second
            // agree although nothing is remembered between them.
            const std::uint64_t r = SplitMix(seed * 0x100000001B3ull + ms / kRandomStepMs);
            return isUnsigned ? static_cast<double>(r % 101) : static_cast<double>(r % 201) - 100.0;
        }
        default:
            return 0.0;
    }
}

// When the waveform's current value began, in milliseconds after the start.
DWORD SegmentStart(SimulationSpace::Behaviour behaviour, DWORD ms) {
    using Behaviour = SimulationSpace::Behaviour;
    // These lengths must match the pace at which Level changes, since Compute derives the
    // timestamp from them: at 12345 ms a square began at 10000, a random value at 12000 and a ramp
    // step at 12300.
    const DWORD length = behaviour == Behaviour::kSquare   ? kPeriodMs / 2
                         : behaviour == Behaviour::kRandom ? kRandomStepMs
                                                           : kStepMs;
    return ms - ms % length;
}

[[nodiscard]] HRESULT ScalarOf(double level, VARTYPE type, VARIANT* out) {
    // Boolean is decided here because an ordinary conversion from a double makes every nonzero
    // level true; the threshold gives true to the upper half of 0..100.
    if (type == VT_BOOL) {
        out->vt = VT_BOOL;
        out->boolVal = level >= 50.0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // One decimal keeps the text short: a sine level of 58.7785 becomes 58.8 before it is
    // converted to a string.
    Variant value(type == VT_BSTR ? std::round(level * 10.0) / 10.0 : level);
    TORVIK_RETURN_IF_FAILED(value.ChangeType(type));
    value.Detach(out);
    return S_OK;
}

// A vector of kArrayLength elements of `type` (the element type) from their levels.
[[nodiscard]] HRESULT ArrayOf(const std::array<double, kArrayLength>& levels, VARTYPE type,
                              VARIANT* out) {
    // The levels are written as doubles first and converted as a whole afterwards, so one routine
    // serves all element types. kTypes has no Boolean or String arrays, so the special cases of
    // ScalarOf have no counterpart here.
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, kArrayLength);
    if (array == nullptr)
        return E_OUTOFMEMORY;
    Variant value = Variant::FromArray(array);
    void* data = nullptr;
    TORVIK_RETURN_IF_FAILED(SafeArrayAccessData(array, &data));
    std::copy(levels.begin(), levels.end(), static_cast<double*>(data));
    // SafeArrayAccessData locks the array, and a locked array cannot be destroyed, so the lock is
    // released before ChangeType replaces the contents.
    TORVIK_RETURN_IF_FAILED(SafeArrayUnaccessData(array));
    TORVIK_RETURN_IF_FAILED(value.ChangeType(VT_ARRAY | type));
    value.Detach(out);
    return S_OK;
}

// An all-zero (or empty-text) value of `type`.
[[nodiscard]] HRESULT ZeroOf(VARTYPE type, VARIANT* out) {
    if ((type & VT_ARRAY) != 0)
        return ArrayOf({}, type & ~VT_ARRAY, out);
    // ScalarOf would turn 0.0 into the text of a number, so strings take their empty value here.
    if (type == VT_BSTR) {
        Variant(L"").Detach(out);
        return S_OK;
    }
    return ScalarOf(0.0, type, out);
}

// Reads "<key>=<number>" (decimal or 0x hex) into its parts.
std::optional<std::pair<std::wstring, HRESULT>> ParseKeyAndCode(std::wstring_view text) {
    // The last equals sign separates the parts, so the key itself may contain one:
    // "a=b=0x80004005" gives the key "a=b".
    const std::size_t equals = text.rfind(L'=');
    if (equals == std::wstring_view::npos || equals == 0)
        return std::nullopt;
    const std::wstring number(text.substr(equals + 1));
    wchar_t* end = nullptr;
    const unsigned long code = std::wcstoul(number.c_str(), &end, 0);
    // An empty number needs its own test because end then equals the end of the text and would
    // pass. The end test rejects trailing characters as in "5x", and the size test matters where
    // unsigned long has 64 bits.
    if (number.empty() || end != number.c_str() + number.size() || code > 0xFFFFFFFFul)
        return std::nullopt;
    return std::pair{std::wstring(text.substr(0, equals)),
                     static_cast<HRESULT>(static_cast<std::uint32_t>(code))};
}

bool IsControlId(std::wstring_view itemId) {
    return itemId.starts_with(kControlBranch);
}

// The index of a large branch leaf's name "Leaf000001"; 0 for any other name.
std::size_t LargeLeafIndexOfName(std::wstring_view name) {
    // The exact length gives each leaf a single spelling: "Leaf000012" is 12, while "Leaf12" is 0.
    // "Leaf000000" also gives 0, which LargeLeaf rejects like any unknown name.
    if (!name.starts_with(kLargeLeafName) ||
        name.size() != kLargeLeafName.size() + kLargeLeafDigits)
        return 0;
    std::size_t index = 0;
    for (const wchar_t c : name.substr(kLargeLeafName.size())) {
        if (c < L'0' || c > L'9')
            return 0;
        index = index * 10 + static_cast<std::size_t>(c - L'0');
    }
    return index;
}

// The buffer holds six digits and the terminator, so kMaxLargeBranchLeaves must not exceed 999999.
// The width in the format has to agree with kLargeLeafDigits, or LargeLeafIndexOfName would not
// read the name back.
std::wstring LargeLeafName(std::size_t index) {
    wchar_t digits[kLargeLeafDigits + 1];
    std::swprintf(digits, std::size(digits), L"%06zu", index);
    return std::wstring(kLargeLeafName) + digits;
}

// An empty path gives the empty string, which is the root's key in m_branches.
std::wstring Dotted(const std::vector<std::wstring>& path) {
    std::wstring dotted;
    for (const std::wstring& part : path) {
        if (!dotted.empty())
            dotted += L'.';
        dotted += part;
    }
    return dotted;
}

}  // namespace

// The members are initialized in their declared order, so m_clock is set before the two start
// times are read through it; the parameter has been moved from by then. The tick and the system
// time are read together because Compute adds elapsed ticks to the start time.
SimulationSpace::SimulationSpace(OPCNAMESPACETYPE organization,
                                 std::shared_ptr<SimulationControl> control,
                                 std::shared_ptr<const system::IClock> clock)
    : m_organization(organization),
      m_control(std::move(control)),
      m_clock(std::move(clock)),
      m_startTick(m_clock->TickCount()),
      m_startTime(m_clock->SystemTimeAsFileTime()) {
    // The browse tree is derived from m_items, so the items have to be complete first.
    BuildItems();
    BuildBrowseTree();
}

// Called only during construction, hence no lock. Keys start at 1 and follow the position in
// m_items, so an item must not be removed or reordered later.
void SimulationSpace::AddItem(Item item, const VARIANT& initial) {
    const ItemKey key = m_items.size() + 1;
    item.description.key = key;
    m_keys.emplace(item.id, key);
    // Only these two behaviours get an entry in m_stored, and ReadItem and WriteItem rely on it
    // being there. For the computed ones the initial value is ignored.
    if (item.behaviour == Behaviour::kStatic || item.behaviour == Behaviour::kControl) {
        Stored& stored = m_stored[key];
        stored.value = Variant(initial);
        stored.timestamp = m_startTime;
    }
    m_items.push_back(std::move(item));
}

void SimulationSpace::BuildItems() {
    // The returned pointer leads into m_items and is good only until the next add, which may move
    // the vector's elements. The callers below use it at once.
    const auto add = [this](std::wstring id, VARTYPE type, Behaviour behaviour, DWORD rights,
                            const VARIANT& initial = Variant()) {
        Item item;
        item.id = std::move(id);
        item.description.canonicalType = type;
        item.description.accessRights = rights;
        item.behaviour = behaviour;
        AddItem(std::move(item), initial);
        return &m_items.back();
    };
    constexpr std::array<std::pair<std::wstring_view, Behaviour>, 4> kWaveforms{{
        {L"Random", Behaviour::kRandom},
        {L"Ramp", Behaviour::kRamp},
        {L"Sine", Behaviour::kSine},
        {L"Square", Behaviour::kSquare},
    }};
    for (const auto& [branch, behaviour] : kWaveforms) {
        for (const TypeEntry& type : kTypes) {
            Item* item = add(std::wstring(branch) + L"." + std::wstring(type.name), type.type,
                             behaviour, OPC_READABLE);
            const bool isNumericScalar =
                (type.type & VT_ARRAY) == 0 && type.type != VT_BOOL && type.type != VT_BSTR;
            // Only a signed sine goes below zero, so Sine.Long gets -100..100 while Ramp.Long and
            // Sine.Word get 0..100.
            if (isNumericScalar && behaviour != Behaviour::kRandom) {
                item->description.euType = OPC_ANALOG;
                item->description.euLow =
                    type.isUnsigned || behaviour != Behaviour::kSine ? 0 : -100;
                item->description.euHigh = 100;
            }
        }
    }
    // The constructor has no HRESULT to return, so a failed conversion surfaces as an exception.
    for (const TypeEntry& type : kTypes) {
        Variant zero;
        if (FAILED(ZeroOf(type.type, &zero)))
            throw std::bad_alloc();
        add(L"Static." + std::wstring(type.name), type.type, Behaviour::kStatic,
            OPC_READABLE | OPC_WRITEABLE, zero);
    }
    add(L"Static.ReadOnly", VT_I4, Behaviour::kStatic, OPC_READABLE, Variant(std::int32_t{42}));
    add(L"Text.Static", VT_BSTR, Behaviour::kStatic, OPC_READABLE | OPC_WRITEABLE,
        Variant(L"Hello"));
    add(L"Text.Words", VT_BSTR, Behaviour::kWords, OPC_READABLE);
    add(L"Text.Unicode", VT_BSTR, Behaviour::kStatic, OPC_READABLE,
        Variant(L"Gr\u00FC\u00DFe, \u4E16\u754C, \u00C5ngstr\u00F6m"));

    constexpr std::array<std::pair<std::wstring_view, WORD>, 4> kQualities{{
        {L"Bad", OPC_QUALITY_BAD},
        {L"Uncertain", OPC_QUALITY_UNCERTAIN},
        {L"CommFailure", OPC_QUALITY_COMM_FAILURE},
        {L"LastKnown", OPC_QUALITY_LAST_KNOWN},
    }};
    for (const auto& [name, quality] : kQualities)
        add(L"Quality." + std::wstring(name), VT_R8, Behaviour::kRamp, OPC_READABLE)->quality =
            quality;
    add(L"Quality.Toggling", VT_R8, Behaviour::kRamp, OPC_READABLE)->togglesQuality = true;

    for (const ControlEntry& control : kControls) {
        Variant initial;
        if (control.name == L"Help")
            initial = Variant(kHelpText);
        else if (FAILED(ZeroOf(control.type, &initial)))
            throw std::bad_alloc();
        const DWORD rights = control.name == L"Help" ? OPC_READABLE : OPC_READABLE | OPC_WRITEABLE;
        add(std::wstring(kControlBranch) + std::wstring(control.name), control.type,
            Behaviour::kControl, rights, initial);
    }
}

void SimulationSpace::BuildBrowseTree() {
    // The reference stays good while further branches are inserted, because an unordered_map does
    // not move its elements when it rehashes.
    auto& root = m_branches[L""];
    for (const Item& item : m_items) {
        const BrowseElement leafTemplate{L"", false, item.id, item.description.canonicalType,
                                         item.description.accessRights};
        if (m_organization == OPC_NS_FLAT) {
            BrowseElement leaf = leafTemplate;
            leaf.name = item.id;
            root.push_back(std::move(leaf));
            continue;
        }
        // Walks the id dot by dot and creates branches not seen before. "Random.Long" adds the
        // branch "Random" to the root when it comes first, then puts the leaf "Long" under the key
        // "Random".
        std::wstring parent;
        std::size_t begin = 0;
        for (std::size_t dot = item.id.find(L'.'); dot != std::wstring::npos;
             begin = dot + 1, dot = item.id.find(L'.', begin)) {
            std::wstring branch = item.id.substr(0, dot);
            if (!m_branches.contains(branch)) {
                m_branches[parent].push_back(
                    BrowseElement{item.id.substr(begin, dot - begin), true, branch});
                // Creates the empty list, so the contains test above finds the branch next time
                // and it is listed under its parent only once.
                m_branches[branch];
            }
            parent = std::move(branch);
        }
        BrowseElement leaf = leafTemplate;
        leaf.name = item.id.substr(begin);
        m_branches[parent].push_back(std::move(leaf));
    }
}

const SimulationSpace::Item* SimulationSpace::ItemOf(ItemKey key) const {
    return key >= 1 && key <= m_items.size() ? &m_items[key - 1] : nullptr;
}

// The limit is read at each call, so lowering the leaf count makes higher leaves vanish at once,
// even for keys already handed out, and raising it brings them back under the same keys.
std::optional<SimulationSpace::Item> SimulationSpace::LargeLeaf(std::size_t index) const {
    if (index == 0 || index > m_control->LargeBranchLeaves())
        return std::nullopt;
    Item leaf;
    leaf.id = std::wstring(kLargeBranch) + L"." + LargeLeafName(index);
    // The table has 112 items, so Leaf000001 has key 113 and Leaf000005 has key 117.
    leaf.description.key = m_items.size() + index;  // after the table's keys
    leaf.description.canonicalType = VT_I4;
    leaf.description.accessRights = OPC_READABLE;
    leaf.behaviour = Behaviour::kRamp;
    return leaf;
}

// The comparison comes first because the subtraction would wrap around for a key of the table.
std::optional<SimulationSpace::Item> SimulationSpace::LargeLeafOfKey(ItemKey key) const {
    return key > m_items.size() ? LargeLeaf(key - m_items.size()) : std::nullopt;
}

std::optional<SimulationSpace::Item> SimulationSpace::LargeLeafOfId(
    std::wstring_view itemId) const {
    // The size is tested before the character after the branch name is looked at. An id such as
    // "Large" or "LargeX.Leaf000001" is no leaf.
    if (!itemId.starts_with(kLargeBranch) || itemId.size() <= kLargeBranch.size() ||
        itemId[kLargeBranch.size()] != L'.')
        return std::nullopt;
    return LargeLeaf(LargeLeafIndexOfName(itemId.substr(kLargeBranch.size() + 1)));
}

BrowseElement SimulationSpace::LargeLeafElement(const Item& leaf) const {
    const bool flat = m_organization == OPC_NS_FLAT;
    return BrowseElement{flat ? leaf.id : leaf.id.substr(kLargeBranch.size() + 1), false, leaf.id,
                         leaf.description.canonicalType, leaf.description.accessRights};
}

void SimulationSpace::AppendLargeBranch(const std::wstring& dottedPath,
                                        std::vector<BrowseElement>* children) const {
    const std::size_t count = m_control->LargeBranchLeaves();
    if (count == 0)
        return;
    const bool flat = m_organization == OPC_NS_FLAT;
    // A hierarchical root gets only the branch itself; the leaves follow when "Large" is listed. A
    // flat root gets all leaves directly, under their full ids.
    if (dottedPath.empty() && !flat) {
        children->push_back(
            BrowseElement{std::wstring(kLargeBranch), true, std::wstring(kLargeBranch)});
        return;
    }
    if (dottedPath != (flat ? L"" : kLargeBranch))
        return;
    children->reserve(children->size() + count);
    // LargeLeaf checks the current limit again, so if the count is lowered during the loop the
    // list simply ends up shorter.
    for (std::size_t index = 1; index <= count; ++index)
        if (const auto leaf = LargeLeaf(index))
            children->push_back(LargeLeafElement(*leaf));
}

std::vector<std::wstring> SimulationSpace::ItemIds() const {
    std::vector<std::wstring> ids;
    ids.reserve(m_items.size());
    for (const Item& item : m_items)
        ids.push_back(item.id);
    return ids;
}

FILETIME SimulationSpace::Now() const {
    return m_clock->SystemTimeAsFileTime();
}

HRESULT SimulationSpace::FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                                  ItemDescription* description) {
    // Control ids skip the wait so that a pause can still be ended through them.
    if (!IsControlId(itemId))
        m_control->WaitWhileStopped();
    if (itemId.empty())
        return OPC_E_INVALIDITEMID;
    const auto found = m_keys.find(std::wstring(itemId));
    const std::optional<Item> large =
        found == m_keys.end() ? LargeLeafOfId(itemId) : std::optional<Item>();
    // A refused item looks exactly like an unknown one. Refusal is tested in this method only, so
    // ReadItem and WriteItem go on serving a key obtained earlier.
    if ((found == m_keys.end() && !large) || m_control->IsRefused(itemId))
        return OPC_E_UNKNOWNITEMID;
    // Any access path is refused, but only after the item is known to exist, so an unknown item is
    // reported as such whatever its path.
    if (!accessPath.empty())
        return OPC_E_UNKNOWNPATH;
    *description = large ? large->description : m_items[found->second - 1].description;
    return S_OK;
}

HRESULT SimulationSpace::ReadItem(ItemKey key, OPCDATASOURCE, ItemSample* sample) {
    // This optional owns the leaf that item may point to, so it has to live until the end of the
    // method. The data source is ignored: cache and device reads give the same answer.
    const std::optional<Item> large = LargeLeafOfKey(key);
    const Item* item = large ? &*large : ItemOf(key);
    if (item == nullptr)
        return OPC_E_UNKNOWNITEMID;
    if (item->behaviour != Behaviour::kControl)
        m_control->WaitWhileStopped();
    // The failure is tested before anything is computed or copied, so the sample stays untouched
    // when it applies.
    TORVIK_RETURN_IF_FAILED(m_control->ReadFailure(item->id));
    if (item->behaviour == Behaviour::kStatic || item->behaviour == Behaviour::kControl)
        return ReadStored(key, sample);
    return Compute(*item, sample);
}

HRESULT SimulationSpace::ReadStored(ItemKey key, ItemSample* sample) const {
    // The lock covers the copy as well, since WriteItem may replace the stored value from another
    // thread. The map itself gains no entries after construction.
    std::lock_guard lock(m_mutex);
    const Stored& stored = m_stored.at(key);
    TORVIK_RETURN_IF_FAILED(VariantCopy(&sample->value, &stored.value));
    sample->quality = OPC_QUALITY_GOOD;
    sample->timestamp = stored.timestamp;
    return S_OK;
}

HRESULT SimulationSpace::Compute(const Item& item, ItemSample* sample) const {
    const DWORD ms = system::TicksElapsed(m_startTick, m_clock->TickCount());
    const VARTYPE type = item.description.canonicalType;
    // Has to agree with TypeEntry::isUnsigned, from which BuildItems took the low EU limit;
    // otherwise a sine could leave its announced range.
    const bool isUnsigned = type == VT_BOOL || type == VT_UI1 || type == VT_UI2 || type == VT_UI4 ||
                            type == (VT_UI1 | VT_ARRAY) || type == (VT_UI2 | VT_ARRAY) ||
                            type == (VT_UI4 | VT_ARRAY);
    // Leaves ten consecutive seeds to each key, one per array element: key 13 uses 130 to 139, so
    // no two items share a random series.
    const std::uint64_t seed = item.description.key * kArrayLength;
    DWORD segment = SegmentStart(item.behaviour, ms);
    // Words change once a second, not at the 100 ms SegmentStart would assume, so the segment is
    // set again. At 12345 ms the index is 12 % 5 = 2, "Charlie".
    if (item.behaviour == Behaviour::kWords) {
        segment = ms - ms % kRandomStepMs;
        Variant(kWords[(ms / kRandomStepMs) % kWords.size()]).Detach(&sample->value);
    } else if ((type & VT_ARRAY) != 0) {
        // Neighbouring elements are a tenth of a period apart, so the ten cover one whole period.
        // A ramp at 12300 ms reads 23, 33 and so on to 93, then 3 and 13.
        std::array<double, kArrayLength> levels{};
        for (ULONG i = 0; i < kArrayLength; ++i)
            levels[i] = Level(item.behaviour, isUnsigned, seed + i, ms + i * (kPeriodMs / 10));
        TORVIK_RETURN_IF_FAILED(ArrayOf(levels, type & ~VT_ARRAY, &sample->value));
    } else {
        TORVIK_RETURN_IF_FAILED(
            ScalarOf(Level(item.behaviour, isUnsigned, seed, ms), type, &sample->value));
    }
    sample->quality = item.quality;
    if (item.togglesQuality)
        sample->quality = (ms / (kPeriodMs / 2)) % 2 == 0 ? OPC_QUALITY_GOOD : OPC_QUALITY_BAD;
    // The timestamp is the start of the current step, not the time of the read, so two reads
    // within one step return the same value and the same time.
    sample->timestamp = system::ToFileTime(system::ToUint64(m_startTime) +
                                           segment * system::kFileTimeTicksPerMillisecond);
    return S_OK;
}

HRESULT SimulationSpace::WriteItem(ItemKey key, const VARIANT& value) {
    // Leaves of the large branch have no stored value, and ItemOf would report them as unknown, so
    // they are answered before it.
    if (LargeLeafOfKey(key))
        return OPC_E_BADRIGHTS;
    const Item* item = ItemOf(key);
    if (item == nullptr)
        return OPC_E_UNKNOWNITEMID;
    if (item->behaviour != Behaviour::kControl)
        m_control->WaitWhileStopped();
    if ((item->description.accessRights & OPC_WRITEABLE) == 0)
        return OPC_E_BADRIGHTS;
    // Tested before ApplyControl, so a control item set to fail its writes changes no switch.
    TORVIK_RETURN_IF_FAILED(m_control->WriteFailure(item->id));
    // The switch is set before the value is stored, so a rejected command leaves the previous
    // value to be read back.
    if (item->behaviour == Behaviour::kControl)
        TORVIK_RETURN_IF_FAILED(ApplyControl(*item, value));
    // Copied before the lock is taken: a failed copy then leaves the stored value as it was, and
    // the lock is held only for the exchange.
    Variant copy;
    TORVIK_RETURN_IF_FAILED(VariantCopy(&copy, &value));
    std::lock_guard lock(m_mutex);
    Stored& stored = m_stored.at(key);
    stored.value = std::move(copy);
    stored.timestamp = Now();
    return S_OK;
}

// Sets the switch named by the part of the id after "Control.". The numeric and Boolean cases read
// their union member without looking at vt, so the value must arrive in the item's canonical type.
HRESULT SimulationSpace::ApplyControl(const Item& item, const VARIANT& value) {
    const std::wstring_view name = std::wstring_view(item.id).substr(kControlBranch.size());
    // The view points into the caller's string and is good only during this call. A null string
    // counts as empty text.
    const std::wstring_view text =
        value.vt == VT_BSTR && value.bstrVal != nullptr ? std::wstring_view(value.bstrVal) : L"";
    if (name == L"RequestShutdown") {
        m_control->RequestShutdownSoon(text.empty() ? std::nullopt
                                                    : std::optional<std::wstring>(text));
    } else if (name == L"StopAnsweringSeconds") {
        if (value.lVal < 0)
            return OPC_E_RANGE;
        m_control->StopAnswering(std::chrono::seconds(value.lVal));
    } else if (name == L"RefuseItem") {
        m_control->RefuseItem(text);
    } else if (name == L"AcceptItem") {
        m_control->AcceptItem(text);
    } else if (name == L"FailReads" || name == L"FailWrites" || name == L"FailCall") {
        // "Random.Long=0x80004005" gives the item id and the code. For FailCall the key is the
        // interface and method name, as in "IOPCServer::AddGroup". Text that does not parse
        // changes nothing.
        const auto parsed = ParseKeyAndCode(text);
        if (!parsed)
            return OPC_E_RANGE;
        if (name == L"FailReads")
            m_control->FailReads(parsed->first, parsed->second);
        else if (name == L"FailWrites")
            m_control->FailWrites(parsed->first, parsed->second);
        else
            m_control->FailCall(parsed->first, parsed->second);
    } else if (name == L"DisableInterface" || name == L"EnableInterface") {
        const auto iid = SimulationControl::InterfaceIdOf(text);
        if (!iid)
            return OPC_E_RANGE;
        m_control->SetInterfaceEnabled(*iid, name == L"EnableInterface");
    } else if (name == L"FastestUpdateRate") {
        m_control->SetFastestUpdateRate(value.ulVal);
    } else if (name == L"LargeBranchLeaves") {
        if (value.ulVal > SimulationControl::kMaxLargeBranchLeaves)
            return OPC_E_RANGE;
        m_control->SetLargeBranchLeaves(value.ulVal);
    } else if (name == L"Reset") {
        // Writing false is accepted and does nothing. A reset acts on m_control alone, so the
        // other control items still read back what was last written to them.
        if (value.boolVal != VARIANT_FALSE)
            m_control->Reset();
    }
    return S_OK;
}

HRESULT SimulationSpace::ListBranch(const std::vector<std::wstring>& path,
                                    std::vector<BrowseElement>* children) {
    m_control->WaitWhileStopped();
    const std::wstring dotted = Dotted(path);
    const auto found = m_branches.find(dotted);
    // The large branch has no entry in m_branches, so it needs its own test. With a leaf count of
    // 0 it is as invalid as any unknown path.
    const bool isLarge = m_organization != OPC_NS_FLAT && dotted == kLargeBranch &&
                         m_control->LargeBranchLeaves() > 0;
    if (found == m_branches.end() && !isLarge)
        return E_INVALIDARG;
    if (found != m_branches.end())
        *children = found->second;
    AppendLargeBranch(dotted, children);
    return S_OK;
}

// Tells two misses apart: E_INVALIDARG when the path is no branch, S_FALSE when the branch exists
// but has no such child. S_FALSE is a success code, so callers must compare it explicitly before
// using the element.
HRESULT SimulationSpace::FindElement(const std::vector<std::wstring>& path, std::wstring_view name,
                                     BrowseElement* element) {
    m_control->WaitWhileStopped();
    const std::wstring dotted = Dotted(path);
    const bool flat = m_organization == OPC_NS_FLAT;
    if (flat && dotted.empty()) {
        // A name that is no large leaf falls through to the table's own ids below.
        if (const auto leaf = LargeLeafOfId(name)) {
            *element = LargeLeafElement(*leaf);
            return S_OK;
        }
    } else if (dotted == kLargeBranch && m_control->LargeBranchLeaves() > 0) {
        // The index is worked out from the name, so finding one leaf does not require building the
        // whole list as ListBranch does.
        const auto leaf = LargeLeaf(LargeLeafIndexOfName(name));
        if (!leaf)
            return S_FALSE;
        *element = LargeLeafElement(*leaf);
        return S_OK;
    } else if (dotted.empty() && name == kLargeBranch && m_control->LargeBranchLeaves() > 0) {
        *element = BrowseElement{std::wstring(kLargeBranch), true, std::wstring(kLargeBranch)};
        return S_OK;
    }
    const auto found = m_branches.find(dotted);
    if (found == m_branches.end())
        return E_INVALIDARG;
    for (const BrowseElement& child : found->second) {
        if (child.name == name) {
            *element = child;
            return S_OK;
        }
    }
    return S_FALSE;
}

}  // namespace torvik::sim
