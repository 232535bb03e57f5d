#include "push/sources/HashBuckets.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Compact: about sixteen hashes to a bucket, so that the directory stays within the
// processor's second-level cache and a bucket is a couple of cache lines. Filtered: one or two,
// so that a test that passes the filter compares few hashes.
int bucketBits(std::size_t count, HashBuckets::Layout layout)
{
    const int perBucket = layout == HashBuckets::Layout::Compact ? 4 : 1;
    return std::clamp(int(std::bit_width(count)) - perBucket, 1, 24);
}

// Thirty-two to sixty-four filter bits per hash: a stranger passes the filter one time in
// thirty-two or less.
int filterBits(std::size_t count)
{
    return std::clamp(int(std::bit_width(count)) + 5, 6, 34);
}

std::size_t totalSize(const std::vector<HashBuckets::PackedRun>& runs)
{
    std::size_t total = 0;
    for (const HashBuckets::PackedRun& run : runs)
        total += run.size() / sizeof(std::uint64_t);
    return total;
}

template <typename Use> void forEachHash(const std::vector<HashBuckets::PackedRun>& runs, Use use)
{
    for (const HashBuckets::PackedRun& run : runs) {
        const std::byte* const end = run.data() + run.size() / 8 * 8;
        for (const std::byte* at = run.data(); at != end; at += 8) {
            std::uint64_t hash;
            std::memcpy(&hash, at, 8);
            use(hash);
        }
    }
}

} // namespace

// The counting sort is stable: within a bucket, hashes stand in the order they were given.
HashBuckets::HashBuckets(const std::vector<PackedRun>& runs, Origin origin, Layout layout)
    : m_shift(64 - bucketBits(totalSize(runs), layout)),
      m_starts((std::size_t(1) << (64 - m_shift)) + 1), m_hashes(totalSize(runs))
{
    forEachHash(runs, [this](std::uint64_t hash) { ++m_starts[bucketOf(hash) + 1]; });
    for (std::size_t bucket = 1; bucket < m_starts.size(); ++bucket)
        m_starts[bucket] += m_starts[bucket - 1];
    std::vector<std::uint32_t> next(m_starts.begin(), m_starts.end() - 1);
    if (layout == Layout::Filtered) {
        const int bits = filterBits(m_hashes.size());
        m_filterMask = (std::uint64_t(1) << bits) - 1;
        m_filter.resize(std::size_t(1) << std::max(bits - 6, 0));
        forEachHash(runs, [this](std::uint64_t hash) {
            const std::uint64_t bit = hash & m_filterMask;
            m_filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
        });
    }
    if (origin == Origin::Forget) {
        forEachHash(runs,
                    [this, &next](std::uint64_t hash) { m_hashes[next[bucketOf(hash)]++] = hash; });
        return;
    }
    m_origins.resize(m_hashes.size());
    std::uint32_t position = 0;
    forEachHash(runs, [this, &next, &position](std::uint64_t hash) {
        const std::uint32_t at = next[bucketOf(hash)]++;
        m_hashes[at] = hash;
        m_origins[at] = position++;
    });
}

bool HashBuckets::contains(std::uint64_t hash) const
{
    if (!mayContain(hash))
        return false;
    const std::uint64_t bucket = bucketOf(hash);
    const auto begin = m_hashes.begin() + m_starts[bucket];
    const auto end = m_hashes.begin() + m_starts[bucket + 1];
    return std::find(begin, end, hash) != end;
}

std::ptrdiff_t HashBuckets::lastOriginOf(std::uint64_t hash) const
{
    assert(m_origins.size() == m_hashes.size());
    if (!mayContain(hash))
        return -1;
    const std::uint64_t bucket = bucketOf(hash);
    for (std::uint32_t at = m_starts[bucket + 1]; at > m_starts[bucket]; --at)
        if (m_hashes[at - 1] == hash)
            return m_origins[at - 1];
    return -1;
}
