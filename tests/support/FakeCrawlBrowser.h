#pragma once

#include "collector/CrawlBrowser.h"
#include "collector/CrawlPanel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// A browser of scripted pages: each navigation completes on the next turn of the event loop
// (unless the page hangs) and leaves the page scripted for its address.
class FakeCrawlBrowser : public CrawlBrowser
{
    Q_OBJECT
public:
    using CrawlBrowser::CrawlBrowser;

    void navigate(const QString& address) override;
    void stop() override { ++stops; }
    void readDocument(std::function<void(const CrawlDocument&)> answer) override;

    // An HTML page with these links.
    void addPage(const QString& address, const QStringList& links);

    QHash<QString, CrawlDocument> pages; // other addresses give a page without links
    QSet<QString> hanging;               // never complete
    bool nothingLoaded = false;          // every document answer is "no document at all"
    QStringList navigations;
    int stops = 0;

private:
    QString m_current;
};

// The collector tab as plain values.
class FakeCrawlPanel : public CrawlPanel
{
public:
    QString addressText() const override { return address; }
    bool isStopChecked() const override { return stop; }
    void setStatusText(const QString& text) override
    {
        status = text;
        // Ticks the stop box once that many steps have ended: the walk stops at the next one.
        if (++steps == stopAfterSteps)
            stop = true;
    }

    QString address;
    bool stop = false;
    QString status;
    int steps = 0;
    int stopAfterSteps = -1;
};
