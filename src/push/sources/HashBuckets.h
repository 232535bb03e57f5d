#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // answers[i] = contains(hashes[i]). Many tests at once let their memory reads overlap,
    // which is what makes a million tests against a million hashes fast.
    void containEach(std::span<const std::uint64_t> hashes, std::span<bool> answers) const;
    // Where the last of the hashes equal to hash came from (see Origin), or -1 when there is
    // none. Not for a set built with Origin::Forget.
    std::ptrdiff_t lastOriginOf(std::uint64_t hash) const;
    // Whether a hash was given more than once (known for a set built with Origin::Position).
    bool hasRepeats() const { return m_hasRepeats; }
    // For each hash of the run that the set holds, in the run's order: found(its index in the
    // run, lastOriginOf(it)). As in containEach, the buckets of many hashes are read at once.
    template <typename Found> void findEachOrigin(PackedRun run, Found found) const;

private:
    // How many tests are started before the first is answered.
    static constexpr std::size_t Overlap = 32;

    std::uint64_t bucketOf(std::uint64_t hash) const { return hash >> m_shift; }
    // Whether the filter's bit for the hash is set.
    static bool filterHas(const std::uint64_t* filter, std::uint64_t mask, std::uint64_t hash)
    {
        const std::uint64_t bit = hash & mask;
        return (filter[bit / 64] >> (bit % 64)) & 1;
    }
    // False when the set surely does not hold the hash: the filter's answer alone (always true
    // without a filter).
    bool mayContain(std::uint64_t hash) const
    {
        return m_filter.empty() || filterHas(m_filter.data(), m_filterMask, hash);
    }
    void prefetchBucket(std::uint64_t hash) const;

    int m_shift;
    std::vector<std::uint32_t> m_starts; // bucket b holds m_hashes[m_starts[b], m_starts[b + 1])
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint32_t> m_origins; // unless Origin::Forget: where each of m_hashes came from
    bool m_hasRepeats = false;
    // Layout::Filtered: bit (hash & m_filterMask) is set for each hash held. The low bits, as the
    // buckets go by the high ones.
    std::vector<std::uint64_t> m_filter;
    std::uint64_t m_filterMask = 0;
};

template <typename Found> void HashBuckets::findEachOrigin(PackedRun run, Found found) const
{
    const std::size_t count = run.size() / sizeof(std::uint64_t);
    std::array<std::uint64_t, Overlap> hashes;
    std::array<std::size_t, Overlap> indexes;
    std::size_t waiting = 0;
    const auto answerWaiting = [&] {
        for (std::size_t i = 0; i < waiting; ++i)
            prefetchBucket(hashes[i]);
        for (std::size_t i = 0; i < waiting; ++i) {
            const std::ptrdiff_t origin = lastOriginOf(hashes[i]);
            if (origin >= 0)
                found(indexes[i], origin);
        }
        waiting = 0;
    };
    // The filter is read through locals: the compiler cannot know that found() leaves it alone.
    const std::uint64_t* const filter = m_filter.data();
    const std::uint64_t filterMask = m_filterMask;
    const bool filtered = !m_filter.empty();
    for (std::size_t index = 0; index < count; ++index) {
        std::uint64_t hash;
        std::memcpy(&hash, run.data() + index * sizeof(hash), sizeof(hash));
        if (filtered && !filterHas(filter, filterMask, hash))
            continue;
        hashes[waiting] = hash;
        indexes[waiting] = index;
        if (++waiting == Overlap)
            answerWaiting();
    }
    answerWaiting();
}
