#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A set of 64-bit hashes for membership tests, built in two linear passes: the hashes are
// grouped by their top bits (a counting sort, no comparisons) into short buckets, and a test
// reads one directory entry and scans one bucket. Hashes are well mixed, so the buckets stay
// short without any balancing.
class HashBuckets
{
public:
    // Hashes packed as 8 bytes each in the machine's byte order, as stored.
    using PackedRun = std::span<const std::byte>;

    HashBuckets() : HashBuckets(std::vector<PackedRun>{}) {}
    explicit HashBuckets(const std::vector<std::uint64_t>& hashes)
        : HashBuckets(std::vector<PackedRun>{std::as_bytes(std::span(hashes))})
    {
    }
    // What the set remembers of where each hash came from: nothing, or its position among the
    // hashes of all runs together.
    enum class Origin
    {
        Forget,
        Position
    };

    // Compact suits a large set tested a few times. Filtered suits a small set tested very
    // often, mostly for hashes it does not hold: it adds a table of 32 to 64 bits per hash,
    // small enough to stay in the processor's cache, that turns most strangers away at one look.
    enum class Layout
    {
        Compact,
        Filtered
    };

    // The hashes of all runs together (repeats allowed; a partial last hash is ignored).
    explicit HashBuckets(const std::vector<PackedRun>& runs, Origin origin = Origin::Forget,
                         Layout layout = Layout::Compact);

    std::size_t size() const { return m_hashes.size(); }
    bool empty() const { return m_hashes.empty(); }

    bool contains(std::uint64_t hash) const;
    // Where the last of the hashes equal to hash came from (see Origin), or -1 when there is
    // none. Not for a set built with Origin::Forget.
    std::ptrdiff_t lastOriginOf(std::uint64_t hash) const;

private:
    std::uint64_t bucketOf(std::uint64_t hash) const { return hash >> m_shift; }
    // False when the set surely does not hold the hash: the filter's answer alone (always true
    // without a filter).
    bool mayContain(std::uint64_t hash) const
    {
        const std::uint64_t bit = hash & m_filterMask;
        return m_filter.empty() || (m_filter[bit / 64] >> (bit % 64)) & 1;
    }

    int m_shift;
    std::vector<std::uint32_t> m_starts; // bucket b holds m_hashes[m_starts[b], m_starts[b + 1])
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint32_t> m_origins; // unless Origin::Forget: where each of m_hashes came from
    // Layout::Filtered: bit (hash & m_filterMask) is set for each hash held. The low bits, as the
    // buckets go by the high ones.
    std::vector<std::uint64_t> m_filter;
    std::uint64_t m_filterMask = 0;
};
