/*
 * Keeps a list's text as one UTF-8 buffer with begin/end offsets for each line. A file is read as
 * bytes and turned into UTF-8 before its lines are recorded. withoutSorted builds a new, compact
 * list that leaves out every line whose hash appears in an ascending hash run.
 */
#include "push/UrlList.h"

#include "core/TextFile.h"
#include "push/SortedHashes.h"

UrlList UrlList::fromFile(const QString& path)
{
    return fromUtf8Text(TextFile::toUtf8Text(TextFile::readBytes(path)));
}

UrlList UrlList::fromUtf8Text(QByteArray text)
{
    UrlList list;
    list.m_text = std::move(text);
    TextFile::forEachLine(list.m_text, [&list](qsizetype begin, qsizetype end) {
        list.m_lines.push_back({begin, end});
    });
    return list;
}

QByteArrayView UrlList::utf8At(qsizetype index) const
{
    const Line& line = m_lines.at(size_t(index));
    return QByteArrayView(m_text.constData() + line.begin, line.end - line.begin);
}

QString UrlList::at(qsizetype index) const
{
    return TextFile::lineText(utf8At(index));
}

UrlList UrlList::withoutSorted(const std::vector<std::uint64_t>& sortedHashes,
                               std::uint64_t (*hash)(QByteArrayView)) const
{
    std::vector<SortedHashes::Tagged> tagged;
    tagged.reserve(m_lines.size());
    // Empty lines get no hash, so they are never dropped and stay as items.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const QByteArrayView url = utf8At(qsizetype(i));
        if (!url.isEmpty())
            tagged.push_back({hash(url), i});
    }
    SortedHashes::sort(tagged);
    std::vector<bool> dropped(m_lines.size());
    auto known = sortedHashes.begin();
    // Both runs are ascending, so known only moves forward and the walk is linear. For example,
    // known {5, 9} and lines hashing to 9, 5, 7 sort to 5, 7, 9: the 5 and 9 lines are dropped and
    // 7 is kept. Equal hashes do not advance known, so duplicates are all dropped.
    for (const SortedHashes::Tagged& line : tagged) {
        while (known != sortedHashes.end() && *known < line.hash)
            ++known;
        if (known == sortedHashes.end())
            break;
        if (*known == line.hash)
            dropped[line.index] = true;
    }
    UrlList kept;
    kept.m_text.reserve(m_text.size());
    kept.m_lines.reserve(m_lines.size());
    // Kept lines are copied in their original order into fresh text, so their offsets are rebased
    // onto the new buffer.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (dropped[i])
            continue;
        const Line& line = m_lines[i];
        const qsizetype begin = kept.m_text.size();
        kept.m_text.append(m_text.constData() + line.begin, line.end - line.begin);
        kept.m_lines.push_back({begin, kept.m_text.size()});
    }
    return kept;
}
