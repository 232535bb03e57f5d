#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Rows of text as a CSV file (RFC 4180): fields separated by commas, rows ended by CRLF, a
// field quoted when it holds a comma, a quote, a line break or leading or trailing spaces, its
// quotes doubled. UTF-8 with a byte order mark, by which spreadsheet programs set to a Chinese
// code page still read it as UTF-8.
class StatusCsv
{
public:
    static QByteArray format(const QList<QStringList>& rows);
    static QString field(const QString& text);
};
