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
