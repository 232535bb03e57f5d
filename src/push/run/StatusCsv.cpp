/*
 * Turns rows of text into CSV bytes: field quotes a cell only when needed, and format joins each
 * row's cells.
 */
#include "push/run/StatusCsv.h"

QString StatusCsv::field(const QString& text)
{
    const bool quoted = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                        text.contains(u'\r') || text.startsWith(u' ') || text.endsWith(u' ');
    if (!quoted)
        return text;
    QString escaped = text;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QByteArray StatusCsv::format(const QList<QStringList>& rows)
{
    // Starts with the UTF-8 byte order mark. Every row, the last included, ends in CRLF, so no
    // rows gives just the mark.
    QByteArray csv("\xEF\xBB\xBF");
    for (const QStringList& row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString& text : row)
            fields.append(field(text));
        csv += fields.join(u',').toUtf8();
        csv += "\r\n";
    }
    return csv;
}
