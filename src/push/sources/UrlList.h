#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

class HashBuckets;

// The URLs of a list file, one per line, character for character (no trimming; empty lines
// are items). The text is kept once as UTF-8 with the position of each line, so a list of a
// million URLs costs little more than the file itself.
class UrlList
{
public:
    UrlList() = default;

    // Throws QuilloryError when the file cannot be opened or read.
    static UrlList fromFile(const QString& path);
    static UrlList fromUtf8Text(QByteArray text);

    qsizetype count() const { return qsizetype(m_lines.size()); }
    // The list without the lines whose hash is among the known ones, in its own order. The
    // text is shared with this list, only the line positions are new.
    UrlList without(const HashBuckets& known, std::uint64_t (*hash)(QByteArrayView)) const;
    // The lines whose keep[i] is set, in their order; the text is shared.
    UrlList kept(const std::vector<char>& keep) const;
    QString at(qsizetype index) const;
    QByteArrayView utf8At(qsizetype index) const;

    // This list followed by pages gone from the site, to be sent as deletions.
    UrlList withDeletions(const std::vector<QByteArray>& utf8Urls) const;
    // The line is a page gone from the site (the deletions come after every other line).
    bool isDeletion(qsizetype index) const { return index >= m_firstDeletion; }
    qsizetype deletionCount() const { return count() - std::min(m_firstDeletion, count()); }

    // Where a line stands in the text: [begin, end).
    struct Line
    {
        qsizetype begin;
        qsizetype end;
    };
    // A list whose lines are known already (they must lie within the text).
    static UrlList fromUtf8Lines(QByteArray text, std::vector<Line> lines);

private:
    QByteArrayView lineView(const Line& line) const;
    QByteArray m_text;
    std::vector<Line> m_lines;
    qsizetype m_firstDeletion = std::numeric_limits<qsizetype>::max();
};
