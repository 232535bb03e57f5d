#pragma once

#include "collector/CrawlBrowser.h"
#include "core/ToolkitTimer.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

class CrawlPanel;
class HandlerGuard;
class MessageBoxes;

// The site link collector: walks a site page by page in the browser and gathers the links that
// belong to it (CollectedList), one page per step, the steps chained by the zhua timer.
//
// A step takes the links of one page. Its page is loaded and read as soon as its address is
// known, so that while the pause before a step runs, its page is already loading: a step then
// costs the pause plus what loading takes beyond it, not the two added. Meanwhile the window
// goes on as usual. At most one step runs at a time. A page that brings no HTML, or has not
// finished loading within the load limit, counts as a page without links.
class LinkCrawl : public QObject
{
    Q_OBJECT
public:
    static constexpr int StepPauseMs = 500;
    static constexpr int LoadLimitMs = 30000;
    using BrowserFactory = std::function<CrawlBrowser*()>;

    struct Environment
    {
        CrawlPanel& panel;
        MessageBoxes& boxes;
        const HandlerGuard& guard;
        BrowserFactory createBrowser; // called once, at the first step
    };

    explicit LinkCrawl(Environment environment, QObject* parent = nullptr);
    ~LinkCrawl() override;

    const QStringList& CollectedList() const { return m_collected; }
    int CrawlCursor() const { return m_cursor; }
    int Tag() const { return m_tag; } // completion flag: 0 while a step waits for its page
    ToolkitTimer& zhua() { return m_zhua; }
    bool isStepRunning() const { return m_phase == Phase::Waiting; }

    void setTimerScale(double scale);
    void setLoadLimit(int ms) { m_loadLimit.setInterval(ms); }

    void Button3Click();
    void zhuaTimer();
    void Web1DocumentComplete();
    void Web1NewWindow2(bool* cancel) { *cancel = true; }

    // Saves CollectedList as a URL list file under a random name in appDir; tells its name.
    void Button4Click(const QString& appDir);
    // Writes the list file and returns its name (without folder); throws QuilloryError.
    static QString saveList(const QStringList& links, const QString& appDir);
    // The same with the names to try given (tests); a taken name is passed over.
    static QString saveList(const QStringList& links, const QString& appDir,
                            const std::function<QString()>& nextName);
    static constexpr int MaxSaveAttempts = 100;

    // Empties CollectedList; the cursor is never reset.
    void clearCollected();
    // Ends a walk when the window closes: nothing armed, no answer of the browser handled.
    void abandon();

signals:
    // The course of a walk, for whoever watches it (the benchmark times its phases).
    void pageLoadStarted(const QString& address);
    void pageLoaded();   // the page's load has ended; its document is read next
    void documentRead(); // the browser has answered with the document's links
    void stepStarted(const QString& address);
    void stepFinished(); // links taken, the next step armed

private:
    enum class Phase
    {
        Idle,
        Waiting, // the step waits for its page to be loaded and read
        Armed,   // zhua runs towards the next step
    };

    // The page in the browser, loaded for the running or the next step.
    struct PageLoad
    {
        enum class State
        {
            None,
            Loading,
            Reading,
            Read,
        };
        QString address;
        State state = State::None;
        CrawlDocument document; // once Read
        int serial = 0;         // tells a late answer about an earlier page from this one's
    };

    CrawlBrowser& browser();
    void beginStep(const QString& address);
    void loadPage(const QString& address);
    void loadNextStepPage();
    void dropPageLoad();
    void onDocumentRead(const CrawlDocument& document);
    void finishStepWithPage();
    void onLoadLimit();
    void finishStep(const CrawlDocument& document);
    void takeLinks(const QStringList& links);
    void replaceCollected(const QStringList& links);

    Environment m_env;
    QPointer<CrawlBrowser> m_browser;
    QStringList m_collected;
    QSet<QString> m_collectedIndex; // CollectedList's addresses: a repeat is the same address
    int m_cursor = 0;
    int m_tag = 0;
    Phase m_phase = Phase::Idle;
    PageLoad m_page;
    bool m_firstPage = false;
    int m_stepCursor = 0; // CrawlCursor as it stood when the step began
    ToolkitTimer m_zhua;
    QTimer m_loadLimit;
    double m_scale = 1.0;
};
