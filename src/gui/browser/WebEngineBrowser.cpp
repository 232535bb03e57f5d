#include "gui/browser/WebEngineBrowser.h"

#include <QFile>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <unistd.h>

// A page that never opens a window of its own.
class RefusingPage : public QWebEnginePage
{
public:
    RefusingPage(QWebEngineProfile* profile, WebEngineBrowser* browser)
        : QWebEnginePage(profile, browser), m_browser(browser)
    {
    }

protected:
    QWebEnginePage* createWindow(WebWindowType) override
    {
        m_browser->refuseNewWindow();
        return nullptr;
    }

private:
    WebEngineBrowser* m_browser;
};

namespace {

// Runs in the application's own script world: a page's scripts cannot replace what it reads.
const QString readLinksScript = QStringLiteral(
    "({type: document.contentType,"
    "  links: Array.prototype.map.call(document.links, function (link) { return link.href; })})");

bool isHtml(const QString& contentType)
{
    return contentType == u"text/html" || contentType == u"application/xhtml+xml";
}

} // namespace

WebEngineBrowser::WebEngineBrowser(QWidget* place) : QObject(place)
{
    m_profile = new QWebEngineProfile(this); // off the record: nothing kept on disk
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setHttpCacheMaximumSize(HttpCacheBytes);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    m_view = new QWebEngineView(place);
    createPage();
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->show();
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The pages must go before their profile.
    m_view->setPage(nullptr);
    delete m_page;
    delete m_retiredPage;
}

void WebEngineBrowser::setRenewal(int afterNavigations, qint64 atGrowthBytes)
{
    m_renewAfterNavigations = afterNavigations;
    m_renewAtGrowthBytes = atGrowthBytes;
}

// A fresh page gets a fresh renderer process. The renderer keeps what one page allocated
// long after the page is gone (a few MiB per page of a documentation site, hundreds after a
// single huge page), so a long walk renews its page before the renderer has grown much. Growth
// counts from the renderer's size after its page's first load, not from a fixed size: what a
// fresh renderer takes depends on the site and the machine. When that first page was itself
// huge, growth counts from the smallest such size this browser has seen instead, so that the
// huge page is not kept for the page's next navigations.
bool WebEngineBrowser::isPageWorn()
{
    if (m_pageNavigations >= m_renewAfterNavigations)
        return true;
    const qint64 pid = m_page->renderProcessPid();
    if (m_pageNavigations == 0 || pid <= 0)
        return false;
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    const qint64 residentBytes =
        statm.readLine(64).split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    if (pid != m_measuredPid) { // the page's first load is over, or its renderer was replaced
        m_measuredPid = pid;
        m_startBytes = residentBytes;
        if (m_outcome == Outcome::Document && (m_freshBytes == 0 || residentBytes < m_freshBytes))
            m_freshBytes = residentBytes;
    }
    const qint64 start = m_freshBytes > 0 ? std::min(m_startBytes, m_freshBytes) : m_startBytes;
    return residentBytes - start >= m_renewAtGrowthBytes;
}

void WebEngineBrowser::createPage()
{
    // The old page may be the one whose answer is being handled further up: it goes later.
    delete m_retiredPage;
    m_retiredPage = m_page;
    if (m_retiredPage) {
        m_retiredPage->disconnect(this);
        m_retiredPage->deleteLater();
    }
    m_page = new RefusingPage(m_profile, this);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::onLoadingChanged);
    m_view->setPage(m_page);
    m_pageNavigations = 0;
    m_measuredPid = 0;
}

void WebEngineBrowser::navigate(const QString& address)
{
    if (isPageWorn())
        createPage();
    ++m_pageNavigations;
    m_outcome = Outcome::Pending;
    m_started = false;
    m_target = QUrl::fromUserInput(address);
    m_page->load(m_target);
}

void WebEngineBrowser::stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowser::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_started = true;
        return;
    }
    // The end of a load that began before the current navigation is not its end. The start
    // report alone cannot tell: when a navigation replaces a load the engine still counts as
    // running (one just stopped, say), it reports no new start, only the new load's end.
    const bool current =
        m_started || info.url().matches(m_target, QUrl::RemoveFragment | QUrl::StripTrailingSlash |
                                                      QUrl::NormalizePathSegments);
    if (!current || m_outcome != Outcome::Pending)
        return;
    const bool document = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                          (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                           info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
    m_outcome = document ? Outcome::Document : Outcome::Nothing;
    m_everLoaded = m_everLoaded || document;
    if (m_handlers.documentComplete)
        m_handlers.documentComplete();
}

bool WebEngineBrowser::refuseNewWindow()
{
    return m_handlers.refuseNewWindow ? m_handlers.refuseNewWindow() : true;
}

void WebEngineBrowser::readDocument(std::function<void(const CrawlDocument&)> answer)
{
    if (m_outcome != Outcome::Document) {
        // A download or a failed load leaves an earlier page (or an error page) in place.
        answer({m_everLoaded ? CrawlDocument::Kind::WithoutLinks : CrawlDocument::Kind::None, {}});
        return;
    }
    m_page->runJavaScript(readLinksScript, QWebEngineScript::ApplicationWorld,
                          [answer = std::move(answer)](const QVariant& result) {
                              const QVariantMap document = result.toMap();
                              if (!isHtml(document.value(QStringLiteral("type")).toString())) {
                                  answer({CrawlDocument::Kind::WithoutLinks, {}});
                                  return;
                              }
                              answer({CrawlDocument::Kind::Html,
                                      document.value(QStringLiteral("links")).toStringList()});
                          });
}
