/*
 * Keeps the slot table of UrlHashIndex at most half full, its size a power of two so that a mask
 * picks the slot. Growing rebuilds the table by inserting every occupied slot again.
 */
#include "push/sources/UrlHashIndex.h"

#include <bit>
#include <utility>

void UrlHashIndex::reserve(qsizetype lines)
{
    // For 100 lines: 200 rounded up gives 256 slots; never fewer than 16.
    const std::size_t wanted = std::bit_ceil(std::size_t(std::max<qsizetype>(lines, 8)) * 2);
    if (wanted > m_slots.size())
        grow(wanted);
}

void UrlHashIndex::insert(std::uint64_t hash, qsizetype line)
{
    if (std::size_t(m_count + 1) * 2 > m_slots.size())
        grow(std::max<std::size_t>(16, m_slots.size() * 2));
    std::size_t at = slotOf(hash);
    // This always ends, because the check above leaves at least one slot empty.
    while (m_slots[at].line >= 0)
        at = (at + 1) & m_mask;
    m_slots[at] = {hash, line};
    ++m_count;
}

void UrlHashIndex::grow(std::size_t slots)
{
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slots));
    m_mask = slots - 1;
    m_count = 0;
    for (const Slot& slot : old)
        if (slot.line >= 0)
            insert(slot.hash, slot.line);
}
