/*
 * Reads and rewrites single values of INI text by the rules the header states. decode turns file
 * bytes into text, and value scans that text line by line for the first matching section and key.
 * The two file functions wrap these around reading the file and, for setValueInFile, an atomic
 * rewrite that keeps every other line as it was.
 */
#include "core/IniFile.h"

#include "core/AnsiCodePage.h"
#include "core/QuilloryError.h"
#include "core/TextFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace {

// "[name]" gives name; other lines give nothing.
std::optional<QString> sectionName(QStringView line)
{
    // Text after the closing bracket is ignored: "[ Main ] x" gives "Main".
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(u'[') || !trimmed.contains(u']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.indexOf(u']') - 1).trimmed().toString();
}

// Strips one pair of matching quotes, then cuts to MaxValueLength: 'x' in single quotes gives x,
// while a value with mismatched quotes or a lone quote stays as it is.
QString unquoted(QString value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    // Never half a character: a pair of surrogates stays whole or goes whole.
    qsizetype length = std::min(value.size(), IniFile::MaxValueLength);
    if (length < value.size() && length > 0 && value.at(length - 1).isHighSurrogate())
        --length;
    return value.left(length);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList lines(const QString& text)
{
    // Any of the three line breaks ends a line; text that ends in a break yields a final empty
    // line.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

} // namespace

QString IniFile::decode(const QByteArray& bytes)
{
    // With a mark, as every text file of the program; without one, not the locale's code page.
    if (TextFile::detectEncoding(bytes) != TextFile::Encoding::Ansi)
        return TextFile::lineText(TextFile::toUtf8Text(bytes));
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return AnsiCodePage::decodeWith("GB18030", bytes);
}

QString IniFile::value(const QString& text, const QString& section, const QString& key)
{
    bool inSection = false;
    bool sectionSeen = false;
    for (const QString& line : lines(text)) {
        // The next header ends the first matching section, so a key not found there reads as empty
        // even if a later section has the same name.
        if (const auto name = sectionName(line)) {
            if (sectionSeen && inSection)
                return {}; // only the first matching section counts
            inSection = sameName(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        // The first "=" splits the line, so "a=b=c" is key a with value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals < 0)
            continue;
        if (sameName(QStringView(line).left(equals).trimmed(), key))
            return unquoted(line.mid(equals + 1).trimmed());
    }
    return {};
}

QString IniFile::valueInFile(const QString& path, const QString& section, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return value(decode(file.readAll()), section, key);
}

void IniFile::setValueInFile(const QString& path, const QString& section, const QString& key,
                             const QString& value)
{
    QFile existing(path);
    QStringList text;
    if (existing.open(QIODevice::ReadOnly))
        text = lines(decode(existing.readAll()));
    // Trailing blank lines are dropped, so an appended section follows the last text and the file
    // ends in exactly one break.
    while (!text.isEmpty() && text.last().isEmpty())
        text.removeLast();

    const QString entry = key + u'=' + value;
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    // insertAt follows the last non-blank line of the first matching section, so a new key lands
    // before the blank lines that separate it from the next section: in "[a]", "x=1", "", "[b]" it
    // becomes 2. A found key has its whole line replaced, and no insert follows.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const auto name = sectionName(text.at(i))) {
            if (sectionAt >= 0)
                break;
            if (sameName(*name, section))
                sectionAt = insertAt = i + 1;
            continue;
        }
        if (sectionAt < 0)
            continue;
        const qsizetype equals = text.at(i).indexOf(u'=');
        if (equals >= 0 && sameName(QStringView(text.at(i)).left(equals).trimmed(), key)) {
            text[i] = entry;
            insertAt = -1;
            break;
        }
        if (!text.at(i).trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (sectionAt < 0)
        text << u'[' + section + u']' << entry;
    else if (insertAt >= 0)
        text.insert(insertAt, entry);

    QSaveFile file(path);
    // Uses CRLF breaks and UTF-8 without a mark; QSaveFile leaves the old file in place unless
    // commit succeeds, and a short write also throws.
    const QByteArray bytes = (text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw QuilloryError::cannotCreateFile(path, file.errorString());
}
