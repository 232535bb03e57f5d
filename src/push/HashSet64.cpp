/*
 * Keeps a set of 64-bit hashes in one power-of-two array of slots, using linear probing. A stored
 * 0 marks a free slot, so a hash of 0 is kept as 1. The table is kept at most half full, so every
 * probe ends at a match or a free slot.
 */
#include "push/HashSet64.h"

void HashSet64::reserve(std::size_t count)
{
    // The capacity is the smallest power of two that is at least 16 and at least twice count; the
    // mask in insert and contains depends on it being a power of two.
    std::size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    if (capacity <= m_slots.size())
        return;
    std::vector<std::uint64_t> old;
    old.swap(m_slots);
    m_slots.assign(capacity, 0);
    m_size = 0;
    for (const std::uint64_t hash : old) {
        if (hash)
            insert(hash);
    }
}

void HashSet64::grow()
{
    reserve(m_slots.empty() ? 8 : m_slots.size());
}

void HashSet64::insert(std::uint64_t hash)
{
    // Grows before the table would be more than half full. With 16 slots and 8 hashes, 2 × 9 = 18
    // > 16, so the table doubles to 32 slots.
    if (2 * (m_size + 1) > m_slots.size())
        grow();
    const std::uint64_t value = stored(hash);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = value & mask;; at = (at + 1) & mask) {
        if (m_slots[at] == value)
            return;
        if (m_slots[at] == 0) {
            m_slots[at] = value;
            ++m_size;
            return;
        }
    }
}

bool HashSet64::contains(std::uint64_t hash) const
{
    // An empty vector would give a mask of all ones and an unbounded probe.
    if (m_slots.empty())
        return false;
    const std::uint64_t value = stored(hash);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = value & mask;; at = (at + 1) & mask) {
        if (m_slots[at] == value)
            return true;
        if (m_slots[at] == 0)
            return false;
    }
}
