#pragma once

#include <cstdint>
#include <vector>

// A set of 64-bit hashes, open addressing with linear probing: a million of them are read and
// looked up in a few milliseconds, where node-based sets spend hundreds.
class HashSet64
{
public:
    void reserve(std::size_t count);
    void insert(std::uint64_t hash);
    bool contains(std::uint64_t hash) const;
    std::size_t count(std::uint64_t hash) const { return contains(hash) ? 1 : 0; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    static std::uint64_t stored(std::uint64_t hash)
    {
        return hash ? hash : 1;
    } // 0 marks a free slot
    void grow();

    std::vector<std::uint64_t> m_slots;
    std::size_t m_size = 0;
};
