#pragma once

#include "core/MessageBoxes.h"

#include <QString>

#include <cstdio>

// Lines for a terminal or a log file, in the locale's code page. A progress line shown on
// stderr is cleared first, so that the line never lands behind it.
void printLine(std::FILE* stream, const QString& line);

// A line on stderr rewritten in place (for a terminal only: a log file would keep every one),
// until the next printLine clears it.
void showProgressLine(const QString& text);
// Clears a progress line that is shown (before output written otherwise than by printLine).
void clearProgressLine();

// Message boxes become lines on stderr; nobody has to close them.
class ConsoleMessageBoxes : public MessageBoxes
{
public:
    void showMessage(const MessageBoxRequest& request) override
    {
        printLine(stderr, request.caption + u' ' + request.text);
    }
};
