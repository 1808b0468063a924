/*
 * Turns server, group and item records into flat bytes and back, and copies them from and into the
 * live model objects. Going out, ServerRecordOf, GroupRecordOf and ItemRecordOf walk the model's
 * linked lists into records, and the Write overloads nest items in groups and groups in servers.
 * Coming in, ReadWhole runs a read function over a block and drops the result if a field did not
 * fit; the New…From functions then build model objects from the record. The bytes carry no field
 * names or version, so each Write and its matching read function must change together.
 */
#include "ui/core/clipboard_records.h"

#include <bit>
#include <cstring>

#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

// Appends fields back to back without padding. An item with three empty texts therefore takes 26
// bytes: 12 for the three text counts, 4 each for active, access rights and reserved, and 2 for
// the data type.
class RecordWriter {
public:
    // Shifting takes the low byte first whatever the byte order of the machine: 0x1234 is written
    // as 34 12.
    void U16(std::uint16_t value) {
        for (int shift = 0; shift < 16; shift += 8)
            m_bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    void U32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Float(float value) { U32(std::bit_cast<std::uint32_t>(value)); }
    // The count is taken after the conversion, because it means UTF-16 units and not wchar_t: a
    // character beyond U+FFFF is one wchar_t on Linux but counts as 2. "AB" becomes 02 00 00 00 41
    // 00 42 00.
    void Text(std::wstring_view text) {
        const std::string units = text::WideToUtf16Le(text);
        U32(static_cast<std::uint32_t>(units.size() / 2));
        m_bytes += units;
    }
    void Count(std::size_t count) { U32(static_cast<std::uint32_t>(count)); }

    // Moves the buffer out instead of copying it, so this is the last call on a writer.
    std::string Take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads fields from the front of a block; once a field does not fit, every later read fails
// too, so a caller checks Ok() once at the end of a record.
class RecordReader {
public:
    explicit RecordReader(std::string_view block) : m_block(block) {}

    bool Ok() const { return m_ok; }
    std::size_t Consumed() const { return m_offset; }

    std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float Float() { return std::bit_cast<float>(U32()); }
    std::wstring Text() {
        // Held in 64 bits, so that doubling it below cannot overflow. After a failed U32 it is 0,
        // which would look like an empty text; hence the test of m_ok as well as of the size.
        const std::uint64_t units = U32();
        // Compared before multiplying, so that a huge count cannot wrap around.
        if (!m_ok || units > Remaining() / 2) {
            m_ok = false;
            return {};
        }
        const std::string_view bytes = m_block.substr(m_offset, units * 2);
        m_offset += bytes.size();
        return text::Utf16LeToWide(bytes);
    }

private:
    std::size_t Remaining() const { return m_block.size() - m_offset; }
    // The one place where fixed-width fields are bounds-checked. A field that does not fit yields
    // 0 and leaves the offset where it was: in a 5-byte block a U32 takes 4 bytes, and a U16 after
    // it fails on the single byte left.
    std::uint64_t Little(std::size_t width) {
        if (!m_ok || Remaining() < width) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        // Each byte goes through unsigned char, so that one of 0x80 or more is not sign-extended
        // over the higher bytes. The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234.
        for (std::size_t i = 0; i < width; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(m_block[m_offset + i])} << (8 * i);
        m_offset += width;
        return value;
    }

    std::string_view m_block;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

// The order of these calls is the item's layout; ReadItem has to take the same fields with the
// same widths.
void Write(RecordWriter& out, const ItemRecord& item) {
    out.Text(item.accessPath);
    out.Text(item.itemId);
    out.I32(item.active);
    out.U16(item.dataType);
    out.I32(item.accessRights);
    out.U32(item.reserved);
    out.Text(item.description);
}

void Write(RecordWriter& out, const GroupRecord& group) {
    out.Text(group.name);
    out.U32(group.updateRate);
    out.U32(group.languageId);
    out.I32(group.bias);
    out.Float(group.deadband);
    out.I32(group.active);
    out.I32(group.updateMethod);
    out.U32(group.removalFlags);
    out.Count(group.items.size());
    for (const ItemRecord& item : group.items)
        Write(out, item);
}

void Write(RecordWriter& out, const ServerRecord& server) {
    out.Text(server.progId);
    out.Text(server.remoteMachine);
    out.Count(server.groups.size());
    for (const GroupRecord& group : server.groups)
        Write(out, group);
}

// One statement per field, since the order of reading matters. Nothing is checked in between:
// after a failure the remaining fields come back as 0 or empty, and the caller discards the
// record.
ItemRecord ReadItem(RecordReader& in) {
    ItemRecord item;
    item.accessPath = in.Text();
    item.itemId = in.Text();
    item.active = in.I32();
    item.dataType = in.U16();
    item.accessRights = in.I32();
    item.reserved = in.U32();
    item.description = in.Text();
    return item;
}

// Reads `count` records with `read`; stops at the first that does not fit. No room is
// reserved ahead: the count comes from outside and may be anything.
template <class Record, class ReadOne>
std::vector<Record> ReadMany(RecordReader& in, std::uint32_t count, ReadOne read) {
    std::vector<Record> records;
    // A count of 3 with bytes for only two records ends with two in the vector and the reader
    // failed, so ReadWhole rejects the whole block. A count of 0 is a valid empty list.
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        Record record = read(in);
        if (in.Ok())
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<ItemRecord> ReadItems(RecordReader& in) {
    return ReadMany<ItemRecord>(in, in.U32(), ReadItem);
}

GroupRecord ReadGroup(RecordReader& in) {
    GroupRecord group;
    group.name = in.Text();
    group.updateRate = in.U32();
    group.languageId = in.U32();
    group.bias = in.I32();
    group.deadband = in.Float();
    group.active = in.I32();
    group.updateMethod = in.I32();
    group.removalFlags = in.U32();
    group.items = ReadItems(in);
    return group;
}

ServerRecord ReadServer(RecordReader& in) {
    ServerRecord server;
    server.progId = in.Text();
    server.remoteMachine = in.Text();
    server.groups = ReadMany<GroupRecord>(in, in.U32(), ReadGroup);
    return server;
}

// Trailing bytes after the record are no error; a caller that cares compares `consumed` with the
// size of the block. On failure `consumed` is left untouched.
template <class Record, class ReadOne>
std::optional<Record> ReadWhole(std::string_view block, std::size_t* consumed, ReadOne read) {
    RecordReader in(block);
    Record record = read(in);
    if (!in.Ok())
        return std::nullopt;
    if (consumed != nullptr)
        *consumed = in.Consumed();
    return record;
}

template <class Record>
std::string WriteOne(const Record& record) {
    RecordWriter out;
    Write(out, record);
    return out.Take();
}

// The record's reserved field has no counterpart here, so it is lost once a record becomes an
// item; ItemRecordOf writes 0 in its place.
void ApplyTo(const ItemRecord& record, app::CVItem& item) {
    item.SetAccessPath(record.accessPath);
    item.SetItemID(record.itemId);
    item.SetActive(record.active);
    item.SetDataType(record.dataType);
    item.SetAccessRights(record.accessRights);
    item.SetDescription(record.description);
}

}  // namespace

std::string WriteServerRecord(const ServerRecord& record) {
    return WriteOne(record);
}

std::string WriteGroupRecord(const GroupRecord& record) {
    return WriteOne(record);
}

std::string WriteItemList(std::span<const ItemRecord> records) {
    RecordWriter out;
    out.Count(records.size());
    for (const ItemRecord& item : records)
        Write(out, item);
    return out.Take();
}

std::optional<ServerRecord> ReadServerRecord(std::string_view block, std::size_t* consumed) {
    return ReadWhole<ServerRecord>(block, consumed, ReadServer);
}

std::optional<GroupRecord> ReadGroupRecord(std::string_view block, std::size_t* consumed) {
    return ReadWhole<GroupRecord>(block, consumed, ReadGroup);
}

std::optional<std::vector<ItemRecord>> ReadItemList(std::string_view block, std::size_t* consumed) {
    return ReadWhole<std::vector<ItemRecord>>(block, consumed, ReadItems);
}

ItemRecord ItemRecordOf(const app::CVItem& item) {
    return {.accessPath = item.AccessPath(),
            .itemId = item.ItemID(),
            .active = item.Active(),
            .dataType = item.DataType(),
            .accessRights = item.AccessRights(),
            .reserved = 0,
            .description = item.Description()};
}

GroupRecord GroupRecordOf(const app::CVGroup& group) {
    GroupRecord record{.name = group.Name(),
                       .updateRate = group.UpdateRate(),
                       .languageId = group.LanguageID(),
                       .bias = group.Bias(),
                       .deadband = group.Deadband(),
                       .active = group.Active(),
                       .updateMethod = group.UpdateMethod(),
                       .removalFlags = group.RemovalFlags(),
                       .items = {}};
    for (const app::CVItem* item = group.FirstItem(); item != nullptr; item = item->Next())
        record.items.push_back(ItemRecordOf(*item));
    return record;
}

ServerRecord ServerRecordOf(const app::CVServer& server) {
    ServerRecord record{
        .progId = server.ProgID(), .remoteMachine = server.RemoteMachine(), .groups = {}};
    for (const app::CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next())
        record.groups.push_back(GroupRecordOf(*group));
    return record;
}

std::unique_ptr<app::CVServer> NewServerFrom(const ServerRecord& record) {
    auto server = std::make_unique<app::CVServer>();
    server->SetProgID(record.progId);
    server->SetRemoteMachine(record.remoteMachine);
    // The new server is passed as owner while the group is built, and release() then hands the
    // finished group over to the server's list.
    for (const GroupRecord& group : record.groups)
        server->LinkGroup(NewGroupFrom(group, server.get()).release());
    return server;
}

std::unique_ptr<app::CVGroup> NewGroupFrom(const GroupRecord& record, app::CVServer* owner) {
    auto group = std::make_unique<app::CVGroup>(owner);
    group->SetName(record.name);
    group->SetUpdateRate(record.updateRate);
    group->SetLanguageID(record.languageId);
    group->SetBias(record.bias);
    group->SetDeadband(record.deadband);
    group->SetActive(record.active);
    group->SetUpdateMethod(record.updateMethod);
    group->SetRemovalFlags(record.removalFlags);
    // The group already has its settings and its owner when its items are made. The vector
    // returned by NewItemsFrom lives until the loop ends, so taking its elements by reference is
    // valid.
    for (std::unique_ptr<app::CVItem>& item : NewItemsFrom(record.items, group.get())) {
        // The tag is published while the unique_ptr still owns the item; only then does the item
        // pass to the group's list.
        item->PublishTag();
        group->LinkItem(item.release());
    }
    return group;
}

// The items keep the order of the records. `owner` is given to each item's constructor, but the
// caller still owns the items through the returned vector.
std::vector<std::unique_ptr<app::CVItem>> NewItemsFrom(std::span<const ItemRecord> records,
                                                       app::CVGroup* owner) {
    std::vector<std::unique_ptr<app::CVItem>> items;
    items.reserve(records.size());
    for (const ItemRecord& record : records) {
        auto item = std::make_unique<app::CVItem>(owner);
        ApplyTo(record, *item);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace torvik::ui
