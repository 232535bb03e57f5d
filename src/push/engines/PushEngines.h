#pragma once

#include "push/engines/PushEngine.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The engines this program knows, and which one an interface line's push URL speaks to. The
// only place that names them; everything else works through PushEngine.
namespace PushEngines {

using Claims = std::function<bool(const QString& pushUrl)>;
// dataFolder: the folder of 接口.txt, where an engine finds the files its line names.
using Make =
    std::function<std::unique_ptr<PushEngine>(const QString& pushUrl, const QString& dataFolder)>;

// The engine for a push URL: the first engine that claims it, else Baidu's (the protocol of
// every line this program has ever read).
std::unique_ptr<PushEngine> forPushUrl(const QString& pushUrl,
                                       const QString& dataFolder = QString());

// Adds an engine, asked before the built-in ones (for a stand-in in tests).
void add(Claims claims, Make make);

// A sample interface line for what the program pushes to.
struct Example
{
    const char* what; // for QCoreApplication::translate("PushEngines", what)
    QString line;     // push URL|list, with placeholders for the secrets
};

// One sample line for each engine and each of Baidu's interface types.
QList<Example> examples();

// The push URL as it may be shown: its engine's secrets hidden.
QString maskedPushUrl(const QString& pushUrl);

// One line for the push tab: what the program pushes to.
QString supportedText();

} // namespace PushEngines
