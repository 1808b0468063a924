// File: ui/core/clipboard_records.h
//
// The three private clipboard formats in which servers, groups and items travel between the
// tree, the item list and other running copies of the program, as plain records and their
// exact bytes. All integers are little-endian; a text is a 32-bit count of UTF-16 code units
// followed by those units, without a terminator. Only configuration travels: no connection
// state, handles, values or hub tags.
//
//   item:   AccessPath, ItemID (texts), Active (32), DataType (16), AccessRights (32),
//           reserved (32), Description (text)
//   group:  Name (text), UpdateRate, LanguageID, Bias, Deadband (float), Active,
//           UpdateMethod, removal flags (each 32), item count n (32), n item records
//   server: ProgID, RemoteMachine (texts), group count n (32), n group records
//   "…Item" format: count n (32), then n item records
//
// A block may be longer than its record (the sender's memory grew in steps); readers stop at
// the end of the record and never read past the end of the block. A truncated or malformed
// record reads as nothing.
//
//   const std::string bytes = WriteGroupRecord(GroupRecordOf(group));
//   if (auto record = ReadGroupRecord(bytes)) document.PasteGroup(NewGroupFrom(*record, server));
//
// Free-threaded: plain functions on values; the model conversions read records that the
// caller keeps still.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/group.h"
#include "app/item.h"
#include "app/server.h"

namespace torvik::ui {

// The names under which the formats are known to every program on the desktop.
inline constexpr std::string_view kServerFormatName = "DAZorIridovServer";
inline constexpr std::string_view kGroupFormatName = "DAZorIridovGroup";
inline constexpr std::string_view kItemFormatName = "DAZorIridovItem";

struct ItemRecord {
    std::wstring accessPath;
    std::wstring itemId;
    std::int32_t active = 0;
    std::uint16_t dataType = 0;
    std::int32_t accessRights = app::kAccessReadable;
    // 0 for every item this program creates; kept as read.
    std::uint32_t reserved = 0;
    std::wstring description;
    bool operator==(const ItemRecord&) const = default;
};

struct GroupRecord {
    std::wstring name;
    std::uint32_t updateRate = 1000;
    std::uint32_t languageId = 1033;
    std::int32_t bias = 0;
    float deadband = 0.0f;
    std::int32_t active = 1;
    std::int32_t updateMethod = app::kUpdateOpc20;
    std::uint32_t removalFlags = 0;
    std::vector<ItemRecord> items;  // in the order written
    bool operator==(const GroupRecord&) const = default;
};

struct ServerRecord {
    std::wstring progId;
    std::wstring remoteMachine;
    std::vector<GroupRecord> groups;  // in the order written
    bool operator==(const ServerRecord&) const = default;
};

// --- bytes
std::string WriteServerRecord(const ServerRecord& record);
std::string WriteGroupRecord(const GroupRecord& record);
// The content of the item format: the count, then each record.
std::string WriteItemList(std::span<const ItemRecord> records);

// Each reader returns nothing for a block that ends inside the record; `consumed`, when
// given, receives the length of the record read.
std::optional<ServerRecord> ReadServerRecord(std::string_view block,
                                             std::size_t* consumed = nullptr);
std::optional<GroupRecord> ReadGroupRecord(std::string_view block, std::size_t* consumed = nullptr);
std::optional<std::vector<ItemRecord>> ReadItemList(std::string_view block,
                                                    std::size_t* consumed = nullptr);

// --- the project's records
ItemRecord ItemRecordOf(const app::CVItem& item);
// The group with its items in list order.
GroupRecord GroupRecordOf(const app::CVGroup& group);
// The server with its groups in list order.
ServerRecord ServerRecordOf(const app::CVServer& server);

// New, unconnected records built from what was read. Each group and item read is linked at
// the head of its list, so the copy holds them in the reverse of the order written. Items
// linked into a new group get their hub tag, as items loaded from a project file do.
std::unique_ptr<app::CVServer> NewServerFrom(const ServerRecord& record);
// A group of `owner`, not linked into it.
std::unique_ptr<app::CVGroup> NewGroupFrom(const GroupRecord& record, app::CVServer* owner);
// Items of `owner`, not linked into it and without hub tags: the document's AddItems does
// both.
std::vector<std::unique_ptr<app::CVItem>> NewItemsFrom(std::span<const ItemRecord> records,
                                                       app::CVGroup* owner);

}  // namespace torvik::ui
