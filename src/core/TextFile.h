#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Reading and writing of the program's text files.
//
// Reading: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE (tested in that order);
// any other file is in the ANSI code page. Lines end at CR LF, LF or CR; a break after the
// last line adds no line. Writing: ANSI code page, no mark, CR LF after every line.
namespace TextFile {

enum class Encoding
{
    Utf8Bom,
    Utf16LE,
    Utf16BE,
    Ansi
};

Encoding detectEncoding(QByteArrayView head);

// The file's text as UTF-8 without the mark. Takes the bytes by value so that a file that
// already is UTF-8 is not copied.
QByteArray toUtf8Text(QByteArray bytes);

// One line of such text as a string, character for character.
QString lineText(QByteArrayView utf8);

// Calls lineFound(begin, end) for each line of text, in order; end excludes the line break.
void forEachLine(QByteArrayView text, const std::function<void(qsizetype, qsizetype)>& lineFound);

// The whole file; throws QuilloryError when it cannot be opened or read, or is not a regular
// file.
QByteArray readBytes(const QString& path);
QStringList readLines(const QString& path);

QByteArray encodeLines(const QStringList& lines);
// Throws QuilloryError when the file cannot be written.
void writeLines(const QString& path, const QStringList& lines);
// Like writeLines, but only when no entry of that name exists; throws QuilloryError otherwise.
void createNew(const QString& path, const QStringList& lines);
// Whether the folder has an entry of that name (a dangling or looping link counts).
bool entryExists(const QString& path);

} // namespace TextFile
