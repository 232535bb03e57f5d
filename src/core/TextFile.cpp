#include "core/TextFile.h"

#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Unpaired surrogates become U+FFFD, as a standard decoder makes them; converting them to
// UTF-8 would otherwise turn them into "?".
void replaceLoneSurrogates(QString& text)
{
    QChar* chars = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i].isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate())
            ++i;
        else if (chars[i].isSurrogate())
            chars[i] = QChar::ReplacementCharacter;
    }
}

QByteArray utf16ToUtf8(QByteArrayView bytes, QStringDecoder::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.first(bytes.size() & ~qsizetype(1)));
    // An odd last byte is half a character: U+FFFD, never a silent loss.
    if (bytes.size() % 2)
        text.append(QChar::ReplacementCharacter);
    replaceLoneSurrogates(text);
    return text.toUtf8();
}

// Invalid sequences become U+FFFD, so that what is shown and what is sent agree.
QByteArray validUtf8(QByteArray bytes)
{
    if (bytes.isValidUtf8())
        return bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return QString(decoder.decode(bytes)).toUtf8();
}

} // namespace

QByteArray TextFile::toUtf8Text(QByteArray bytes)
{
    switch (detectEncoding(bytes)) {
    case Encoding::Utf8Bom:
        bytes.remove(0, 3);
        return validUtf8(std::move(bytes));
    case Encoding::Utf16LE:
        return utf16ToUtf8(QByteArrayView(bytes).sliced(2), QStringDecoder::Utf16LE);
    case Encoding::Utf16BE:
        return utf16ToUtf8(QByteArrayView(bytes).sliced(2), QStringDecoder::Utf16BE);
    case Encoding::Ansi:
        break;
    }
    // Text that is valid UTF-8 is UTF-8 (a list saved by another tool or system); anything else
    // is the code page's. The settings reader decides the same way.
    if (AnsiCodePage::isUtf8() || bytes.isValidUtf8())
        return validUtf8(std::move(bytes));
    return AnsiCodePage::decode(bytes).toUtf8();
}

QString TextFile::lineText(QByteArrayView utf8)
{
    // A byte-order mark inside the file is a character of its line; QString::fromUtf8 would
    // drop it at the start of the line while the bytes still carry it.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return QChar(QChar::ByteOrderMark) + QString::fromUtf8(utf8.sliced(3));
    return QString::fromUtf8(utf8);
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
    // Opened without blocking and checked before reading: a FIFO or a device named as a text
    // file would otherwise hold the window in the kernel for good.
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw QuilloryError::cannotOpenFile(path, QuilloryError::systemErrorText(errno));
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw QuilloryError::cannotOpenFile(path, QStringLiteral("Not a regular file"));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw QuilloryError::cannotOpenFile(path, file.errorString());
    }
    errno = 0;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QuilloryError::cannotOpenFile(
            path, QuilloryError::fileErrorText(errno, file.errorString()));
    return bytes;
}

bool TextFile::entryExists(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

QStringList TextFile::readLines(const QString& path)
{
    const QByteArray text = toUtf8Text(readBytes(path));
    QStringList lines;
    forEachLine(text, [&](qsizetype begin, qsizetype end) {
        lines.append(lineText(QByteArrayView(text.constData() + begin, end - begin)));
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
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeLines(lines)) < 0 || !file.commit())
        throw QuilloryError::cannotCreateFile(
            path, QuilloryError::fileErrorText(errno, file.errorString()));
}

void TextFile::createNew(const QString& path, const QStringList& lines)
{
    // Never replaces an entry of that name, whatever it is (a file, a link, a link loop).
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(encodeLines(lines)) < 0 || !file.flush())
        throw QuilloryError::cannotCreateFile(
            path, QuilloryError::fileErrorText(errno, file.errorString()));
}
