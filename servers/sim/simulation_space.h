// File: servers/sim/simulation_space.h
//
// The simulation server's address space. Items are named "<branch>.<name>":
//   Random.*, Ramp.*, Sine.*, Square.*  changing values (read-only) of every scalar type
//                                       (Boolean, Byte, Char, Word, Short, DWord, Long, Float,
//                                       Double, String) and every array type (ByteArray ...
//                                       DoubleArray, 10 elements); numeric scalars other than
//                                       Random are analog with their range as EU range
//   Static.*                            writable registers of the same types, and
//                                       Static.ReadOnly (Long, readable only)
//   Text.*                              Text.Static (writable), Text.Words (changing),
//                                       Text.Unicode (readable only)
//   Quality.*                           ramps with bad, uncertain, comm-failure, last-known
//                                       quality, and Quality.Toggling (good and bad by turns)
//   Control.*                           the switches of SimulationControl (see below)
//   Large.Leaf000001 ...                as many Long ramps (read-only) as
//                                       SimulationControl::LargeBranchLeaves says; the branch
//                                       is there only while that is not 0. Its leaves are
//                                       made when asked for, so 100000 of them cost nothing
// Hierarchical spaces browse by the dots; flat spaces list every item id at the root.
//
// Values come from the clock: ramps rise from 0 to 100 in 10 s, sines swing over the same
// period (-100..100, or 0..100 for unsigned types and Boolean), squares flip every 5 s,
// random values change every second; all move in steps of 100 ms, and array elements are
// shifted in phase. Boolean waveforms are true in their upper half, String ones show the
// number as text.
//
// Control items (writable; reading gives back the last text or number written):
//   Control.RequestShutdown     text: asks every client to shut down, with that reason
//                               (none when empty)
//   Control.StopAnsweringSeconds Long: every call waits for that many seconds (0 resumes);
//                               groups answer what needs no item, and control items
//                               already in a group keep answering, so a write of 0
//                               through them ends the pause early
//   Control.RefuseItem / Control.AcceptItem   text: an item id to refuse or accept again
//   Control.FailReads / Control.FailWrites    text "<item id>=<HRESULT>", e.g.
//                               "Random.Long=0x80004005"; "<item id>=0" lifts it
//   Control.FailCall            text "<interface>::<method>=<HRESULT>" of a server object or
//                               group call, e.g. "IOPCServer::AddGroup=0x80004005",
//                               "IOPCAsyncIO2::Read=0x80004005"
//   Control.DisableInterface / Control.EnableInterface  text: an interface name of server
//                               objects or groups, e.g. "IOPCAsyncIO2"
//   Control.FastestUpdateRate   DWord: rate granted to server objects created afterwards
//   Control.LargeBranchLeaves   DWord: the number of leaves of the large branch
//   Control.Reset               Boolean: writing true lifts every switch
//
// Threads: free-threaded, as IAddressSpace requires.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "opcserver/address_space.h"
#include "platform/com/variant.h"
#include "platform/opc/opc_constants.h"
#include "platform/system/tick_count.h"
#include "servers/sim/simulation_control.h"

namespace torvik::sim {

using com::VARIANT;
using com::VARTYPE;
using opcserver::BrowseElement;
using opcserver::ItemDescription;
using opcserver::ItemKey;
using opcserver::ItemSample;

class SimulationSpace final : public opcserver::IAddressSpace {
public:
    SimulationSpace(opc::OPCNAMESPACETYPE organization, std::shared_ptr<SimulationControl> control,
                    std::shared_ptr<const system::IClock> clock);

    [[nodiscard]] HRESULT FindItem(std::wstring_view itemId, std::wstring_view accessPath,
                                   ItemDescription* description) override;
    [[nodiscard]] HRESULT ReadItem(ItemKey key, opc::OPCDATASOURCE source,
                                   ItemSample* sample) override;
    [[nodiscard]] HRESULT WriteItem(ItemKey key, const VARIANT& value) override;
    opc::OPCNAMESPACETYPE Organization() const override { return m_organization; }
    [[nodiscard]] HRESULT ListBranch(const std::vector<std::wstring>& path,
                                     std::vector<BrowseElement>* children) override;
    [[nodiscard]] HRESULT FindElement(const std::vector<std::wstring>& path, std::wstring_view name,
                                      BrowseElement* element) override;

    // Every item id of the table, in its order (the large branch's leaves are not in it).
    std::vector<std::wstring> ItemIds() const;

    enum class Behaviour { kRandom, kRamp, kSine, kSquare, kStatic, kWords, kControl };

    struct Item {
        std::wstring id;
        ItemDescription description;
        Behaviour behaviour = Behaviour::kStatic;
        com::WORD quality = opc::OPC_QUALITY_GOOD;
        bool togglesQuality = false;
    };

private:
    struct Stored {
        com::Variant value;
        com::FILETIME timestamp{};
    };

    void AddItem(Item item, const VARIANT& initial);
    void BuildItems();
    void BuildBrowseTree();
    const Item* ItemOf(ItemKey key) const;
    // The large branch's leaf `index` (1 ...) while the branch has that many leaves.
    std::optional<Item> LargeLeaf(std::size_t index) const;
    std::optional<Item> LargeLeafOfKey(ItemKey key) const;
    std::optional<Item> LargeLeafOfId(std::wstring_view itemId) const;
    BrowseElement LargeLeafElement(const Item& leaf) const;
    void AppendLargeBranch(const std::wstring& dottedPath,
                           std::vector<BrowseElement>* children) const;
    [[nodiscard]] HRESULT Compute(const Item& item, ItemSample* sample) const;
    [[nodiscard]] HRESULT ReadStored(ItemKey key, ItemSample* sample) const;
    [[nodiscard]] HRESULT ApplyControl(const Item& item, const VARIANT& value);
    com::FILETIME Now() const;

    const opc::OPCNAMESPACETYPE m_organization;
    const std::shared_ptr<SimulationControl> m_control;
    const std::shared_ptr<const system::IClock> m_clock;
    const DWORD m_startTick;
    const com::FILETIME m_startTime;

    // Fixed after construction: read without a lock.
    std::vector<Item> m_items;  // ItemKey k is m_items[k - 1]
    std::unordered_map<std::wstring, ItemKey> m_keys;
    std::unordered_map<std::wstring, std::vector<BrowseElement>> m_branches;  // by dotted path

    // Guards m_stored. A leaf; any thread.
    mutable std::mutex m_mutex;
    std::unordered_map<ItemKey, Stored> m_stored;  // static, text and control items
};

}  // namespace torvik::sim
