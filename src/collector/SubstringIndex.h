#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <vector>

// A list of texts that answers "does this candidate occur in the list": is it a part of the
// list's whole text, every entry followed by CR LF. An empty candidate never occurs.
//
// The answer is the one a scan of the whole text gives, but its cost does not grow with the
// list: every fourth position of each entry is indexed by the 8 characters starting there, and
// a candidate of 11 or more characters has one such gram in every place it can occur, so only
// the entries holding its rarest grams are searched. Shorter candidates, and candidates with a
// line break (which can span entries), are looked for by the scan itself.
class SubstringIndex
{
public:
    static constexpr qsizetype GramLength = 8;
    static constexpr qsizetype SampleStep = 4;
    static constexpr qsizetype MinIndexedCandidate = GramLength + SampleStep - 1;

    void append(const QString& entry);
    void clear();
    qsizetype count() const { return qsizetype(m_starts.size()); }
    QStringView entry(qsizetype index) const;

    bool occursIn(QStringView candidate) const;
    // The reference answer: a scan of the whole text.
    bool occursInByScan(QStringView candidate) const;

    // Bytes held by the structure besides the text it indexes (its copy of the text included).
    std::size_t indexBytes() const;
    std::size_t textBytes() const { return std::size_t(m_text.size()) * sizeof(QChar); }

private:
    using Postings = std::vector<std::uint32_t>; // entry numbers, ascending, no repeats

    static std::uint64_t gramKey(const QChar* gram);
    const Postings* postings(const QChar* gram) const;
    bool occursInEntries(QStringView candidate, const Postings& entries) const;

    QString m_text; // every entry followed by CR LF
    std::vector<qsizetype> m_starts;
    std::unordered_map<std::uint64_t, Postings> m_grams;
};
