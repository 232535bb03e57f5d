#pragma once

#include <QByteArray>
#include <QString>

// The system's legacy ("ANSI") code page: the character set of the user's locale, UTF-8 for
// the C/POSIX locale. Every text file the program writes and every push body uses it.
namespace AnsiCodePage {

QByteArray name();
bool isUtf8();
QString decode(QByteArrayView bytes);
// Bytes of a multi-byte code page that is ASCII-compatible (GBK, GB18030, Big5, …); an
// incomplete last character becomes U+FFFD. Latin-1 when the code page is unknown.
QString decodeWith(const char* codePage, QByteArrayView bytes);
QByteArray encode(QStringView text);

} // namespace AnsiCodePage
