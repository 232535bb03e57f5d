#pragma once

#include <QTextBrowser>

// The usage tab's built-in help, shown until the published usage picture is: what 接口.txt
// holds, a sample line for each engine, the data folder, and where the manuals are. In the
// window's language.
class UsageHelp : public QTextBrowser
{
    Q_OBJECT
public:
    explicit UsageHelp(QWidget* parent = nullptr);

    // The folder named in the help; empty until the window knows it.
    void setDataFolder(const QString& folder);

    // The help as rich text, for the data folder given.
    static QString html(const QString& dataFolder);
};
