#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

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
    // The list without the lines whose hash (PushHistory::urlHash) is in the set.
    template <typename HashSet, typename Hash>
    UrlList without(const HashSet& hashes, Hash hash) const
    {
        UrlList kept;
        kept.m_text.reserve(m_text.size());
        for (const Line& line : m_lines) {
            const QByteArrayView url(m_text.constData() + line.begin, line.end - line.begin);
            if (!url.isEmpty() && hashes.count(hash(url)))
                continue;
            const qsizetype begin = kept.m_text.size();
            kept.m_text.append(url);
            kept.m_lines.push_back({begin, kept.m_text.size()});
        }
        return kept;
    }
    QString at(qsizetype index) const;
    QByteArrayView utf8At(qsizetype index) const;

private:
    struct Line
    {
        qsizetype begin;
        qsizetype end;
    };

    QByteArray m_text;
    std::vector<Line> m_lines;
};
