#include "cli/ConsoleOutput.h"

#include "core/AnsiCodePage.h"

namespace {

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
    const QByteArray bytes = '\r' + AnsiCodePage::encode(text) + "\x1b[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    progressShown = true;
}
