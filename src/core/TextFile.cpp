#include "core/TextFile.h"

#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

TextFile::Encoding TextFile::detectEncoding(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    if (head.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (head.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    return Encoding::Ansi;
}

QByteArray TextFile::toUtf8Text(QByteArray bytes)
{
    switch (detectEncoding(bytes)) {
    case Encoding::Utf8Bom:
        bytes.remove(0, 3);
        return bytes;
    case Encoding::Utf16LE:
        return QString(
                   QStringDecoder(QStringDecoder::Utf16LE).decode(QByteArrayView(bytes).sliced(2)))
            .toUtf8();
    case Encoding::Utf16BE:
        return QString(
                   QStringDecoder(QStringDecoder::Utf16BE).decode(QByteArrayView(bytes).sliced(2)))
            .toUtf8();
    case Encoding::Ansi:
        break;
    }
    if (AnsiCodePage::isUtf8())
        return bytes;
    return AnsiCodePage::decode(bytes).toUtf8();
}

void TextFile::forEachLine(QByteArrayView text,
                           const std::function<void(qsizetype, qsizetype)>& lineFound)
{
    const char* const data = text.data();
    const qsizetype size = text.size();
    const auto find = [&](char c, qsizetype from) {
        const void* hit = std::memchr(data + from, c, size_t(size - from));
        return hit ? static_cast<const char*>(hit) - data : size;
    };
    // Next LF and next CR at or after begin; each is searched again only once passed, so a
    // file that uses one kind of break throughout is scanned once.
    qsizetype nextLf = -1;
    qsizetype nextCr = -1;
    qsizetype begin = 0;
    while (begin < size) {
        if (nextLf < begin)
            nextLf = find('\n', begin);
        if (nextCr < begin)
            nextCr = find('\r', begin);
        const qsizetype end = std::min(nextLf, nextCr);
        lineFound(begin, end);
        if (end == size)
            return;
        begin = end + 1;
        if (data[end] == '\r' && begin < size && data[begin] == '\n')
            ++begin;
    }
}

QByteArray TextFile::readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuilloryError::cannotOpenFile(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QuilloryError::cannotOpenFile(path, file.errorString());
    return bytes;
}

QStringList TextFile::readLines(const QString& path)
{
    const QByteArray text = toUtf8Text(readBytes(path));
    QStringList lines;
    forEachLine(text, [&](qsizetype begin, qsizetype end) {
        lines.append(QString::fromUtf8(text.constData() + begin, end - begin));
    });
    return lines;
}

QByteArray TextFile::encodeLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n";
    return AnsiCodePage::encode(text);
}

void TextFile::writeLines(const QString& path, const QStringList& lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeLines(lines)) < 0 || !file.commit())
        throw QuilloryError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
}
