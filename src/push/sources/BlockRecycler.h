#pragma once

#include <cstddef>
#include <map>

// Keeps freed memory blocks, up to a bound, for the next allocations of about their size. A
// parser that builds a large tree for each file and drops it again then reuses the pages it
// already has, instead of being given fresh pages by the system each time (and paying for
// their faults and zeroing). Blocks carry their size, so any recycler, or none, may take one
// back.
class BlockRecycler
{
public:
    explicit BlockRecycler(std::size_t keptBytesLimit) : m_limit(keptBytesLimit) {}
    ~BlockRecycler();
    BlockRecycler(const BlockRecycler&) = delete;
    BlockRecycler& operator=(const BlockRecycler&) = delete;

    // A block of at least `size` bytes, aligned for any type; nullptr when there is no memory.
    void* allocate(std::size_t size);
    // Takes back a block from allocate() of any recycler; nullptr is ignored.
    void release(void* block);

    std::size_t keptBytes() const { return m_keptBytes; }

private:
    std::multimap<std::size_t, void*> m_kept; // by size
    std::size_t m_keptBytes = 0;
    const std::size_t m_limit;
};
