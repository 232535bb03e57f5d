#pragma once

#include "collector/CrawlDocument.h"

#include <QString>
#include <QtPlugin>

#include <functional>

class QObject;
class QWidget;

// The embedded browser as the window's collector tab drives it. It lives in a module of its
// own that is loaded when the browser is first needed, so that the program starts without it.
class BrowserEngine
{
public:
    struct Handlers
    {
        std::function<void()> documentComplete; // the page's own load has ended
        std::function<bool()> refuseNewWindow;  // a page wants a window; true refuses it
    };

    virtual ~BrowserEngine() = default;

    virtual QObject* object() = 0; // lives as long as the browser
    virtual void setHandlers(Handlers handlers) = 0;
    virtual void navigate(const QString& address) = 0;
    virtual void stop() = 0;
    virtual void readDocument(std::function<void(const CrawlDocument&)> answer) = 0;
};

class BrowserEngineFactory
{
public:
    virtual ~BrowserEngineFactory() = default;
    // A browser that fills `place` and is destroyed with it.
    virtual BrowserEngine* create(QWidget* place) = 0;
};

#define QuilloryBrowserEngineFactory_iid "org.quillory.BrowserEngineFactory/1"
Q_DECLARE_INTERFACE(BrowserEngineFactory, QuilloryBrowserEngineFactory_iid)
