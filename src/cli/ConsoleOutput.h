#pragma once

#include "core/MessageBoxes.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <optional>

// Lines for a terminal or a log file, in the locale's code page. A progress line shown on
// stderr is cleared first, so that the line never lands behind it.
void printLine(std::FILE* stream, const QString& line);

// One JSON object as a line on stdout, in UTF-8 whatever the locale (JSON is UTF-8).
void printJsonLine(const QJsonObject& object);

// An option's whole number within [least, most]; else nullopt, and *error names the option and
// the value ("--interval: \"x\" is not a number").
std::optional<int> optionNumber(const QString& option, const QString& text, int least, int most,
                                QString* error);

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
