/*
 * Builds UrlLists from a file or from UTF-8 text and derives new lists from them. without and kept
 * choose lines by position over the same text, which QByteArray shares rather than copies.
 * withDeletions appends URLs to the text. m_firstDeletion marks where the deletions begin and is
 * carried into each derived list.
 */
#include "push/sources/UrlList.h"

#include "core/QuilloryError.h"
#include "core/TextFile.h"
#include "push/sources/HashBuckets.h"

UrlList UrlList::fromFile(const QString& path)
{
    QByteArray bytes = TextFile::readBytes(path);
    // A program or an image named by mistake: nothing of it is pushed.
    const TextFile::Encoding encoding = TextFile::detectEncoding(bytes);
    // UTF-16 text has zero bytes within ordinary characters, so only the other encodings are
    // refused for holding one.
    if (encoding != TextFile::Encoding::Utf16LE && encoding != TextFile::Encoding::Utf16BE &&
        bytes.contains('\0'))
        throw QuilloryError::cannotOpenFile(path, QStringLiteral("Not a text file"));
    return fromUtf8Text(TextFile::toUtf8Text(std::move(bytes)));
}

UrlList UrlList::fromUtf8Lines(QByteArray text, std::vector<Line> lines)
{
    UrlList list;
    list.m_text = std::move(text);
    list.m_lines = std::move(lines);
    return list;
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

QByteArrayView UrlList::lineView(const Line& line) const
{
    return QByteArrayView(m_text.constData() + line.begin, line.end - line.begin);
}

QByteArrayView UrlList::utf8At(qsizetype index) const
{
    return lineView(m_lines.at(size_t(index)));
}

QString UrlList::at(qsizetype index) const
{
    return TextFile::lineText(utf8At(index));
}

UrlList UrlList::without(const HashBuckets& known, std::uint64_t (*hash)(QByteArrayView)) const
{
    UrlList kept;
    kept.m_text = m_text;
    kept.m_lines.reserve(m_lines.size());
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (qsizetype(i) == m_firstDeletion)
            kept.m_firstDeletion = kept.count();
        // An empty line is an item of its own, never left out.
        if (line.begin == line.end || !known.contains(hash(lineView(line))))
            kept.m_lines.push_back(line);
    }
    return kept;
}

UrlList UrlList::kept(const std::vector<char>& keep) const
{
    UrlList result;
    result.m_text = m_text;
    // Lines past the end of keep are dropped, as if not kept.
    for (std::size_t i = 0; i < m_lines.size() && i < keep.size(); ++i) {
        if (qsizetype(i) == m_firstDeletion)
            result.m_firstDeletion = result.count();
        if (keep[i])
            result.m_lines.push_back(m_lines[i]);
    }
    return result;
}

UrlList UrlList::withDeletions(const std::vector<QByteArray>& utf8Urls) const
{
    UrlList result = *this;
    // The mark is clamped to count(), so that every URL appended below, from index count() on, is
    // a deletion; an earlier mark is kept as it is.
    result.m_firstDeletion = std::min(m_firstDeletion, count());
    for (const QByteArray& url : utf8Urls) {
        // Each URL follows a newline, and its line begins just after it: with a text of 10 bytes
        // and "ab", the line is [11, 13).
        const qsizetype begin = result.m_text.size() + 1;
        result.m_text += '\n';
        result.m_text += url;
        result.m_lines.push_back({begin, result.m_text.size()});
    }
    return result;
}
