#pragma once

#include <QByteArray>
#include <QString>

// The system's legacy ("ANSI") code page: the character set of the user's locale, UTF-8 for
// the C/POSIX locale. Every text file the program writes and every push body uses it.
namespace AnsiCodePage {

QByteArray name();
bool isUtf8();
QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

} // namespace AnsiCodePage
