#pragma once

#include "gui/browser/BrowserEngine.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The collector's browser over Qt WebEngine: an off-the-record profile, no downloads, no
// windows of a page's own, links read in a script world the page cannot reach.
//
// A navigation ends in one of these ways: an HTML page (its links are read), a page of another
// kind or one that failed to load (no links), or a download, which leaves the previous page in
// place and so must not be read. A site's own error page (HTTP 404 with HTML) is a page.
class WebEngineBrowser : public QObject, public BrowserEngine
{
    Q_OBJECT
public:
    explicit WebEngineBrowser(QWidget* place);
    ~WebEngineBrowser() override;

    QObject* object() override { return this; }
    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }
    void navigate(const QString& address) override;
    void stop() override;
    void readDocument(std::function<void(const CrawlDocument&)> answer) override;

    QWebEnginePage* page() const { return m_page; }
    int pageNavigations() const { return m_pageNavigations; } // since the page was last renewed

    // The page is renewed after this many navigations, or sooner once its renderer has grown by
    // this much since the page's first load (see isPageWorn), whichever comes first.
    static constexpr int RenewPageAfterNavigations = 8;
    static constexpr qint64 RenewPageAtGrowthBytes = 64 * 1024 * 1024;
    void setRenewal(int afterNavigations, qint64 atGrowthBytes);

    // A walk fetches each page once: the cache is for the style sheets, scripts and pictures
    // that its pages share. Left to itself it would keep up to 50 MiB of pages.
    static constexpr int HttpCacheBytes = 8 * 1024 * 1024;

private:
    enum class Outcome
    {
        Pending,
        Document, // an HTML page or another document, to be read
        Nothing,  // no document from this navigation
    };

    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    bool refuseNewWindow();
    bool isPageWorn();
    void createPage(); // replaces the page (and so its renderer process) with a new one

    Handlers m_handlers;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QPointer<QWebEnginePage> m_retiredPage; // replaced, deleted once its handlers are done
    QWebEngineView* m_view = nullptr;
    Outcome m_outcome = Outcome::Pending;
    bool m_started = false;    // the current navigation has started loading
    QUrl m_target;             // where the current navigation goes
    bool m_everLoaded = false; // some navigation has brought a document
    int m_pageNavigations = 0; // navigations of the current page object
    int m_renewAfterNavigations = RenewPageAfterNavigations;
    qint64 m_renewAtGrowthBytes = RenewPageAtGrowthBytes;
    qint64 m_measuredPid = 0; // the page's renderer, once measured after the page's first load
    qint64 m_startBytes = 0;  // its resident size then
    qint64 m_freshBytes = 0;  // the smallest such size after a first load that brought a document
    friend class RefusingPage;
};
