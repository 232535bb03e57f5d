#include "collector/SubstringIndex.h"

#include "core/Hash64.h"

#include <cstring>
#include <limits>

namespace {

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

} // namespace

std::uint64_t SubstringIndex::gramKey(const QChar* gram)
{
    static_assert(GramLength * sizeof(QChar) == 2 * sizeof(std::uint64_t));
    std::uint64_t halves[2];
    std::memcpy(halves, gram, sizeof halves);
    return mix64(halves[0]) ^ mix64(halves[1] + 0x9e3779b97f4a7c15ULL);
}

void SubstringIndex::append(const QString& entry)
{
    const auto number = std::uint32_t(m_starts.size());
    const qsizetype start = m_text.size();
    m_starts.push_back(start);
    m_text += entry;
    m_text += u"\r\n";
    const QChar* text = m_text.constData() + start;
    for (qsizetype at = 0; at + GramLength <= entry.size(); at += SampleStep) {
        Postings& entries = m_grams[gramKey(text + at)];
        if (entries.empty() || entries.back() != number)
            entries.push_back(number);
    }
}

void SubstringIndex::clear()
{
    m_text.clear();
    m_starts.clear();
    m_grams.clear();
}

QStringView SubstringIndex::entry(qsizetype index) const
{
    const qsizetype start = m_starts.at(std::size_t(index));
    const qsizetype end = index + 1 < count() ? m_starts.at(std::size_t(index + 1)) : m_text.size();
    return QStringView(m_text).mid(start, end - start - 2);
}

const SubstringIndex::Postings* SubstringIndex::postings(const QChar* gram) const
{
    const auto found = m_grams.find(gramKey(gram));
    return found == m_grams.end() ? nullptr : &found->second;
}

bool SubstringIndex::occursInByScan(QStringView candidate) const
{
    return !candidate.isEmpty() && QStringView(m_text).contains(candidate);
}

bool SubstringIndex::occursIn(QStringView candidate) const
{
    if (candidate.size() < MinIndexedCandidate || hasLineBreak(candidate))
        return occursInByScan(candidate);
    // An occurrence at position s of an entry meets an indexed position at candidate offset
    // (-s) mod SampleStep, and again every SampleStep characters after it. For each offset the
    // rarest of those grams names every entry that can hold such an occurrence.
    for (qsizetype offset = 0; offset < SampleStep; ++offset) {
        const Postings* rarest = nullptr;
        std::size_t fewest = std::numeric_limits<std::size_t>::max();
        for (qsizetype at = offset; at + GramLength <= candidate.size(); at += SampleStep) {
            const Postings* entries = postings(candidate.data() + at);
            const std::size_t size = entries ? entries->size() : 0;
            if (size < fewest) {
                fewest = size;
                rarest = entries;
            }
            if (fewest == 0)
                break;
        }
        if (rarest && occursInEntries(candidate, *rarest))
            return true;
    }
    return false;
}

bool SubstringIndex::occursInEntries(QStringView candidate, const Postings& entries) const
{
    for (const std::uint32_t number : entries) {
        if (entry(qsizetype(number)).contains(candidate))
            return true;
    }
    return false;
}

std::size_t SubstringIndex::indexBytes() const
{
    // The text, the bucket array, each node of the hash table (key, vector, link, cached hash,
    // allocator header) and each vector's storage (with its allocator header).
    constexpr std::size_t allocationHeader = 16;
    std::size_t bytes = std::size_t(m_text.capacity()) * sizeof(QChar) +
                        m_grams.bucket_count() * sizeof(void*) +
                        m_starts.capacity() * sizeof(qsizetype);
    for (const auto& [key, entries] : m_grams)
        bytes += sizeof(key) + sizeof(entries) + 2 * sizeof(void*) + allocationHeader +
                 entries.capacity() * sizeof(std::uint32_t) + allocationHeader;
    return bytes;
}
