#pragma once

#include "collector/CrawlBrowser.h"

#include <QPointer>

class BrowserEngine;
class QWidget;

// The collector's browser, from the browser module loaded on first use.
class ModuleCrawlBrowser : public CrawlBrowser
{
    Q_OBJECT
public:
    // Loads the module and puts a browser into `place`; throws QuilloryError when the module
    // cannot be loaded.
    explicit ModuleCrawlBrowser(QWidget* place, QObject* parent = nullptr);

    void navigate(const QString& address) override;
    void stop() override;
    void readDocument(std::function<void(const CrawlDocument&)> answer) override;

    // Where the module is looked for: beside the program, in the installed module folder when
    // the program runs from the install prefix's bindir, then in the folder a test run names.
    static QStringList moduleCandidates();

private:
    BrowserEngine* engine() const;

    BrowserEngine* m_engine = nullptr;
    QPointer<QObject> m_alive; // the engine's object; null once the browser is gone
};
