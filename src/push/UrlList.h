#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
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
    // The list without the lines whose hash is in the sorted hashes: the list's hashes are
    // sorted too and both runs meet in one pass.
    UrlList withoutSorted(const std::vector<std::uint64_t>& sortedHashes,
                          std::uint64_t (*hash)(QByteArrayView)) const;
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
