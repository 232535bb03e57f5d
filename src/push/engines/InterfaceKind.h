#pragma once

#include <QStringList>

// The log messages that name the kind of a push interface, judged from its URL.
QStringList interfaceKindMessages(const QString& pushUrl);
