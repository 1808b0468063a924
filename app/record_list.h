// File: app/record_list.h
//
// The doubly linked lists that hold the project's records: a head pointer and a count, with
// every new record linked at the head, so that a list always runs newest first. A record
// derives from ListNode<Record> and is in at most one list at a time; the list does not own
// its records (their parent deletes them).
//
// Each link stamps the record with a sequence number that only grows, so within one list the
// order of the records is also the descending order of their stamps. The item index uses
// this to name the first of several matches without walking the lists.
//
// Not thread-safe; the owner of the list serialises access (the project lock for the lists
// the web thread reads).
#pragma once

#include <cassert>
#include <cstdint>

namespace torvik::app {

// The link sequence stamp of a newly linked record; every call returns a larger number.
std::uint64_t NextLinkSequence();

template <class Record>
class RecordList;

template <class Record>
class ListNode {
public:
    Record* Previous() const { return m_previous; }
    Record* Next() const { return m_next; }
    bool IsLinked() const { return m_linked; }
    // The stamp of the most recent link; larger means nearer the head.
    std::uint64_t LinkSequence() const { return m_linkSequence; }

private:
    friend class RecordList<Record>;
    Record* m_previous = nullptr;
    Record* m_next = nullptr;
    std::uint64_t m_linkSequence = 0;
    bool m_linked = false;
};

template <class Record>
class RecordList {
public:
    Record* Head() const { return m_head; }
    int Count() const { return m_count; }
    bool Empty() const { return m_head == nullptr; }

    void PushFront(Record* record) {
        ListNode<Record>& node = *record;
        assert(!node.m_linked);
        node.m_previous = nullptr;
        node.m_next = m_head;
        if (m_head != nullptr) {
            static_cast<ListNode<Record>&>(*m_head).m_previous = record;
        }
        m_head = record;
        node.m_linkSequence = NextLinkSequence();
        node.m_linked = true;
        ++m_count;
    }

    void Remove(Record* record) {
        ListNode<Record>& node = *record;
        assert(node.m_linked);
        if (node.m_previous != nullptr) {
            static_cast<ListNode<Record>&>(*node.m_previous).m_next = node.m_next;
        } else {
            m_head = node.m_next;
        }
        if (node.m_next != nullptr) {
            static_cast<ListNode<Record>&>(*node.m_next).m_previous = node.m_previous;
        }
        node.m_previous = nullptr;
        node.m_next = nullptr;
        node.m_linked = false;
        --m_count;
    }

    // Unlinks every record and returns the former head; the records stay chained through
    // Next() so that the caller can walk and delete them.
    Record* Release() {
        Record* head = m_head;
        for (Record* record = head; record != nullptr; record = record->Next()) {
            static_cast<ListNode<Record>&>(*record).m_linked = false;
        }
        m_head = nullptr;
        m_count = 0;
        return head;
    }

private:
    Record* m_head = nullptr;
    int m_count = 0;
};

}  // namespace torvik::app
