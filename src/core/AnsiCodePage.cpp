#include "core/AnsiCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <langinfo.h>

namespace {

QByteArray localeCodeset()
{
    const char* codeset = nl_langinfo(CODESET);
    const QByteArray name = codeset ? QByteArray(codeset) : QByteArray();
    // The C/POSIX locale reports plain ASCII; treat it as UTF-8 like the rest of the desktop.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return QByteArrayLiteral("UTF-8");
    return name;
}

bool isUtf8Name(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    return lower == "utf-8" || lower == "utf8";
}

} // namespace

QByteArray AnsiCodePage::name()
{
    const QByteArray codeset = localeCodeset();
    if (isUtf8Name(codeset) || !QStringDecoder(codeset.constData()).isValid())
        return QByteArrayLiteral("UTF-8");
    return codeset;
}

bool AnsiCodePage::isUtf8()
{
    return isUtf8Name(name());
}

QString AnsiCodePage::decode(QByteArrayView bytes)
{
    if (isUtf8())
        return QString::fromUtf8(bytes);
    return decodeWith(name().constData(), bytes);
}

QString AnsiCodePage::decodeWith(const char* codePage, QByteArrayView bytes)
{
    QStringDecoder decoder(codePage, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    // The decoder keeps an incomplete last character to itself, with no way to flush it. A
    // line feed after it, never part of a character in these code pages, ends it as U+FFFD.
    QByteArray ended(bytes.data(), bytes.size());
    ended.append('\n');
    QString text = decoder.decode(ended);
    text.chop(1);
    return text;
}

QByteArray AnsiCodePage::encode(QStringView text)
{
    if (isUtf8())
        return text.toUtf8();
    QStringEncoder encoder(name().constData());
    return encoder.encode(text);
}
