#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// Lines of a growing list by the 64-bit hashes of their text: open addressing with linear
// probing, twice as many slots as lines at least. Several lines may share a hash; a lookup asks
// the caller which of them, if any, is the one.
class UrlHashIndex
{
public:
    void clear() { *this = UrlHashIndex(); }
    // Room for `lines` lines in all without growing.
    void reserve(qsizetype lines);

    // The first line with this hash for which isIt(line) holds, or -1.
    template <typename IsIt> qsizetype find(std::uint64_t hash, IsIt isIt) const
    {
        if (m_slots.empty())
            return -1;
        for (std::size_t at = slotOf(hash);; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.line < 0)
                return -1;
            if (slot.hash == hash && isIt(slot.line))
                return slot.line;
        }
    }
    void insert(std::uint64_t hash, qsizetype line);
    // Asks for the memory a find(hash) will read, so that it arrives while other lookups run.
    void prefetch(std::uint64_t hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(m_slots.data() + slotOf(hash));
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        qsizetype line = -1; // -1: empty
    };
    std::size_t slotOf(std::uint64_t hash) const { return std::size_t(hash) & m_mask; }
    void grow(std::size_t slots);

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    qsizetype m_count = 0;
};
