#pragma once

#include "core/MessageBoxes.h"

#include <QString>

#include <cstdio>

// Lines for a terminal or a log file, in the locale's code page.
void printLine(std::FILE* stream, const QString& line);

// Message boxes become lines on stderr; nobody has to close them.
class ConsoleMessageBoxes : public MessageBoxes
{
public:
    void showMessage(const MessageBoxRequest& request) override
    {
        printLine(stderr, request.caption + u' ' + request.text);
    }
};
