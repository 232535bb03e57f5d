/*
 * Sorts 64-bit hashes, bare or tagged with a line index, by a least-significant-digit radix sort
 * in four passes of 16 bits. Each pass is stable, so among equal digits the order left by the
 * earlier passes survives.
 */
#include "push/SortedHashes.h"

#include <array>

namespace {

template <typename T, typename Key> void radixSort(std::vector<T>& items, Key key)
{
    std::vector<T> buffer(items.size());
    std::vector<std::uint32_t> counts(1u << 16);
    // For example, a key 0x0001000200030004 is bucketed by 0x0004, then 0x0003, 0x0002 and 0x0001.
    // Four swaps leave the sorted data back in items.
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const T& item : items)
            ++counts[(key(item) >> shift) & 0xFFFF];
        std::uint32_t total = 0;
        // Turns the counts into starting offsets (an exclusive prefix sum): counts 3, 0, 2 become
        // 0, 3, 3.
        for (std::uint32_t& count : counts) {
            const std::uint32_t here = count;
            count = total;
            total += here;
        }
        for (const T& item : items)
            buffer[counts[(key(item) >> shift) & 0xFFFF]++] = item;
        items.swap(buffer);
    }
}

} // namespace

void SortedHashes::sort(std::vector<std::uint64_t>& hashes)
{
    radixSort(hashes, [](std::uint64_t hash) { return hash; });
}

void SortedHashes::sort(std::vector<Tagged>& tagged)
{
    radixSort(tagged, [](const Tagged& item) { return item.hash; });
}
