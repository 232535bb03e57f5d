#include "push/HashBuckets.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Compact: about sixteen hashes to a bucket, so that the directory stays within the
// processor's second-level cache and a bucket is a couple of cache lines. Sparse: two to eight
// buckets to a hash, so that a test of an absent hash mostly reads one directory entry only.
int bucketBits(std::size_t count, HashBuckets::Layout layout)
{
    const int bits = int(std::bit_width(count)) + (layout == HashBuckets::Layout::Compact ? -4 : 2);
    return std::clamp(bits, 1, 24);
}

// How many tests are started before the first is answered.
constexpr std::size_t Overlap = 32;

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
    const std::uint64_t bucket = bucketOf(hash);
    const auto begin = m_hashes.begin() + m_starts[bucket];
    const auto end = m_hashes.begin() + m_starts[bucket + 1];
    return std::find(begin, end, hash) != end;
}

std::ptrdiff_t HashBuckets::lastOriginOf(std::uint64_t hash) const
{
    assert(m_origins.size() == m_hashes.size());
    const std::uint64_t bucket = bucketOf(hash);
    for (std::uint32_t at = m_starts[bucket + 1]; at > m_starts[bucket]; --at)
        if (m_hashes[at - 1] == hash)
            return m_origins[at - 1];
    return -1;
}

void HashBuckets::containEach(std::span<const std::uint64_t> hashes, std::span<bool> answers) const
{
    assert(answers.size() == hashes.size());
    for (std::size_t first = 0; first < hashes.size(); first += Overlap) {
        const std::size_t last = std::min(first + Overlap, hashes.size());
        for (std::size_t i = first; i < last; ++i)
            __builtin_prefetch(m_starts.data() + bucketOf(hashes[i]));
        for (std::size_t i = first; i < last; ++i)
            __builtin_prefetch(m_hashes.data() + m_starts[bucketOf(hashes[i])]);
        for (std::size_t i = first; i < last; ++i)
            answers[i] = contains(hashes[i]);
    }
}
