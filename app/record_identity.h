// File: app/record_identity.h
//
// The 32-bit run-time identity of servers, groups and items. It is unique among the live
// records of the process, is written into project files as `ID`, and is the client handle the
// hub gives a source server for a group or an item, so that notifications arriving on other
// threads can find their record again:
//
//   RecordIdentity identity(RecordKind::kItem, item);    // in the record's constructor
//   void* record = FindRecord(RecordKind::kItem, handle);  // in a notification
//
// Identities start at 1 and are never 0. Free-threaded.
#pragma once

#include <cstdint>

namespace torvik::app {

enum class RecordKind : std::uint8_t { kServer, kGroup, kItem };

// Owns one registered identity for the lifetime of its record.
class RecordIdentity {
public:
    RecordIdentity(RecordKind kind, void* record);
    ~RecordIdentity();
    RecordIdentity(const RecordIdentity&) = delete;
    RecordIdentity& operator=(const RecordIdentity&) = delete;

    std::uint32_t Value() const { return m_value; }

private:
    std::uint32_t m_value;
};

// The live record of `kind` with identity `value`, or null when there is none (wrong kind,
// destroyed record, 0). The caller must know by other means that the record stays alive while
// it uses it.
void* FindRecord(RecordKind kind, std::uint32_t value);

}  // namespace torvik::app
