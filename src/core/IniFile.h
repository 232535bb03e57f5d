#pragma once

#include <QByteArray>
#include <QString>

// INI files as operators' existing files expect them: section and key names match whatever
// their letter case, the first matching section and key win, blanks around names and values
// are dropped, one pair of surrounding quotes is removed from a value, a ";" inside a value is
// kept, lines without "=" are ignored, values are cut at 2047 characters, and a missing key or
// section reads as the empty text.
namespace IniFile {

constexpr qsizetype MaxValueLength = 2047;

// A byte-order mark (UTF-8, UTF-16LE/BE) decides; without one, valid UTF-8 is UTF-8 and
// anything else GB18030 (files made on Chinese systems).
QString decode(const QByteArray& bytes);

QString value(const QString& text, const QString& section, const QString& key);
// The empty text when the file cannot be read.
QString valueInFile(const QString& path, const QString& section, const QString& key);
// Sets one value, keeping everything else of the file; writes UTF-8. Throws QuilloryError.
void setValueInFile(const QString& path, const QString& section, const QString& key,
                    const QString& value);

} // namespace IniFile
