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
// A step navigates and continues when the browser reports the page's load end; meanwhile the
// window goes on as usual. At most one step runs at a time. A page that brings no HTML, or has
// not finished loading within the load limit, counts as a page without links.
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
    bool isStepRunning() const { return m_phase == Phase::Waiting || m_phase == Phase::Reading; }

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

private:
    enum class Phase
    {
        Idle,
        Waiting, // navigated, the page is loading
        Reading, // the page has loaded, its document is being read
        Armed,   // zhua runs towards the next step
    };

    CrawlBrowser& browser();
    void navigate(const QString& address);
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
    bool m_firstPage = false;
    int m_stepCursor = 0; // CrawlCursor as it stood when the step began
    ToolkitTimer m_zhua;
    QTimer m_loadLimit;
    double m_scale = 1.0;
};
