#pragma once

#include <cstdint>
#include <vector>

// Radix sorting of 64-bit hashes (16 bits a pass): a million sort in a few milliseconds, and
// two sorted runs meet in one linear pass, without the cache misses of a hash table.
namespace SortedHashes {

void sort(std::vector<std::uint64_t>& hashes);

struct Tagged
{
    std::uint64_t hash;
    std::uint64_t index;
};
void sort(std::vector<Tagged>& tagged);

} // namespace SortedHashes
