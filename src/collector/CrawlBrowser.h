#pragma once

#include "collector/CrawlDocument.h"

#include <QObject>
#include <QString>

#include <functional>

// The embedded browser as the crawl sees it.
class CrawlBrowser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts loading the address and returns at once; documentComplete follows.
    virtual void navigate(const QString& address) = 0;
    // Gives up a load that takes too long.
    virtual void stop() = 0;
    // The document the last navigation left; answered through `answer`, possibly later, and
    // not at all once the browser is gone.
    virtual void readDocument(std::function<void(const CrawlDocument&)> answer) = 0;

signals:
    // The page's own load has ended, however it ended.
    void documentComplete();
    // A page wants a window of its own; a handler sets *cancel to refuse it.
    void newWindowRequested(bool* cancel);
};
