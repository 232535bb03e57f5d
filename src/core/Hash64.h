#pragma once

#include <cstdint>

// splitmix64's finaliser: every input bit reaches every output bit. The same on every machine
// and in every run, unlike qHash.
inline std::uint64_t mix64(std::uint64_t value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}
