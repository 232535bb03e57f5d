/*
 * Splits delimited text with a cursor over the input. SplitDelimited picks a quoted or a plain
 * piece by its first character, then steps over blanks and one delimiter before the next piece.
 */
#include "core/SplitDelimited.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool isLast() const { return m_pos == m_text.size() - 1; }
    QChar current() const { return m_text.at(m_pos); }
    void advance() { ++m_pos; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(current()))
            ++m_pos;
    }

    QString quotedPiece()
    {
        QString piece;
        advance(); // opening quote
        // An unclosed quote runs to the end of the text.
        while (!atEnd()) {
            if (current() != u'"') {
                piece += current();
                advance();
            } else if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'"') {
                piece += u'"';
                m_pos += 2;
            } else {
                advance(); // closing quote
                break;
            }
        }
        return piece;
    }

    QString plainPiece(QChar delimiter)
    {
        const qsizetype start = m_pos;
        // Stops at a delimiter without consuming it, so two delimiters in a row give an empty
        // piece: "a,,b" gives a, "", b.
        while (!atEnd() && current() != delimiter && !isBlank(current()))
            advance();
        return m_text.sliced(start, m_pos - start).toString();
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

QStringList SplitDelimited(QStringView text, QChar delimiter)
{
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text = text.first(nul);

    QStringList pieces;
    Cursor cursor(text);
    cursor.skipBlanks();
    while (!cursor.atEnd()) {
        pieces.append(cursor.current() == u'"' ? cursor.quotedPiece()
                                               : cursor.plainPiece(delimiter));
        cursor.skipBlanks();
        if (!cursor.atEnd() && cursor.current() == delimiter) {
            // Only a delimiter that is the very last character adds the empty piece: "a," gives a
            // and "", while "a, " gives just a.
            if (cursor.isLast())
                pieces.append(QString());
            cursor.advance();
            cursor.skipBlanks();
        }
    }
    return pieces;
}
