/*
 * Keeps a server's group list and the project index in step, and finds group names that are still
 * free. While a project index is attached, linking and unlinking change both under the project
 * lock; without one, the list changes alone and no lock is taken. Destroying a group goes through
 * the same unlinking, so it has left the index before it is deleted.
 */
#include "app/server.h"

#include <cassert>
#include <limits>
#include <optional>

#include "app/case_fold.h"
#include "app/project_index.h"

namespace torvik::app {
namespace {

bool IsDecimalDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Where the trailing run of decimal digits of `name` starts (the end when there is none).
std::size_t CounterPosition(std::wstring_view name) {
    std::size_t position = name.size();
    while (position > 0 && IsDecimalDigit(name[position - 1])) {
        --position;
    }
    return position;
}

// The number the counter starts at: one more than the trailing digits, else 1; nothing when
// the counter would overflow.
std::optional<std::uint64_t> FirstCounter(std::wstring_view digits) {
    // With no digits to raise, counting starts at 1, so a taken "Pump" is tried as "Pump1".
    if (digits.empty()) {
        return 1;
    }
    std::uint64_t value = 0;
    for (wchar_t digit : digits) {
        const std::uint64_t next = value * 10 + static_cast<std::uint64_t>(digit - L'0');
        // The division catches a product that would overflow, the comparison a sum that wraps.
        if (value > std::numeric_limits<std::uint64_t>::max() / 10 || next < value * 10) {
            return std::nullopt;
        }
        value = next;
    }
    if (value == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    return value + 1;
}

}  // namespace

CVServer::CVServer() = default;

CVServer::~CVServer() {
    DestroyAllGroups();
}

void CVServer::LinkGroup(CVGroup* group) {
    assert(group->Server() == this);  // the index places a group by its own server
    if (m_project != nullptr) {
        std::lock_guard lock(m_project->Lock());
        m_groups.PushFront(group);
        m_project->AddGroup(*group);
    } else {
        m_groups.PushFront(group);
    }
}

void CVServer::UnlinkGroup(CVGroup* group) {
    if (m_project != nullptr) {
        std::lock_guard lock(m_project->Lock());
        m_project->RemoveGroup(*group);
        m_groups.Remove(group);
    } else {
        m_groups.Remove(group);
    }
}

void CVServer::DestroyGroup(CVGroup* group) {
    UnlinkGroup(group);
    delete group;
}

void CVServer::DestroyAllGroups() {
    // Reads the head afresh each round, because the group just handled is gone and its Next() with
    // it.
    while (CVGroup* group = m_groups.Head()) {
        DestroyGroup(group);
    }
}

CVGroup* CVServer::FindGroup(std::wstring_view name) const {
    for (CVGroup* group = m_groups.Head(); group != nullptr; group = group->Next()) {
        if (EqualsIgnoreCase(group->Name(), name)) {
            return group;
        }
    }
    return nullptr;
}

bool CVServer::MakeUniqueGroupName(std::wstring& name) const {
    if (FindGroup(name) == nullptr) {
        return true;
    }
    const std::wstring base = name.substr(0, kMaxUniqueGroupNameLength);
    std::size_t position = CounterPosition(base);
    // Leading zeros are lost: "Group007" goes on as "Group8".
    const std::optional<std::uint64_t> first =
        FirstCounter(std::wstring_view(base).substr(position));
    if (!first) {
        return false;
    }
    for (std::uint64_t counter = *first; counter < std::numeric_limits<std::uint64_t>::max();
         ++counter) {
        const std::wstring digits = std::to_wstring(counter);
        // Longer numbers eat into the letters to stay within 32: a 32-character name ending in a
        // single 9 has its digits at 31, "10" would need 33 characters, so the position moves back
        // to 30.
        if (position + digits.size() > kMaxUniqueGroupNameLength) {
            if (digits.size() >= kMaxUniqueGroupNameLength) {
                return false;
            }
            position = kMaxUniqueGroupNameLength - digits.size();
        }
        std::wstring candidate = base.substr(0, position) + digits;
        if (FindGroup(candidate) == nullptr) {
            name = std::move(candidate);
            return true;
        }
    }
    return false;
}

}  // namespace torvik::app
