#include "push/UrlList.h"

#include "core/TextFile.h"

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
