/*
 * Writes console output: text lines in the locale's code page, JSON lines in UTF-8, and a progress
 * line on stderr that is rewritten in place. They share one flag, so printLine and printJsonLine
 * first erase a progress line that is shown.
 */
#include "cli/ConsoleOutput.h"

#include "core/AnsiCodePage.h"

#include <QJsonDocument>

namespace {

// Set only by showProgressLine, so clearing writes nothing when no progress line is shown.
bool progressShown = false;

// Back to the line's start, and the rest of the line erased.
constexpr char ClearLine[] = "\r\x1b[K";

} // namespace

void clearProgressLine()
{
    if (!progressShown)
        return;
    std::fputs(ClearLine, stderr);
    std::fflush(stderr);
    progressShown = false;
}

void printLine(std::FILE* stream, const QString& line)
{
    clearProgressLine();
    const QByteArray bytes = AnsiCodePage::encode(QString(line + u'\n'));
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void showProgressLine(const QString& text)
{
    // The erase after the text removes the tail of a longer earlier line.
    const QByteArray bytes = '\r' + AnsiCodePage::encode(text) + "\x1b[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void printJsonLine(const QJsonObject& object)
{
    clearProgressLine();
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

std::optional<int> optionNumber(const QString& option, const QString& text, int least, int most,
                                QString* error)
{
    bool ok = false;
    // Read as qlonglong, so "99999999999" fails the most check instead of wrapping; empty text is
    // "not a number".
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        *error = QStringLiteral("--%1: \"%2\" is not a number").arg(option, text);
    else if (value < least)
        *error = QStringLiteral("--%1: \"%2\" must be at least %3").arg(option, text).arg(least);
    else if (value > most)
        *error = QStringLiteral("--%1: \"%2\" must be at most %3").arg(option, text).arg(most);
    else
        return int(value);
    return std::nullopt;
}
