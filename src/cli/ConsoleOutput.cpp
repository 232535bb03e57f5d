#include "cli/ConsoleOutput.h"

#include "core/AnsiCodePage.h"

void printLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = AnsiCodePage::encode(QString(line + u'\n'));
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
