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

// A fresh page gets a fresh renderer process. The renderer keeps what one page allocated
// long after the page is gone (a few MiB per page of a scripted site, hundreds after a single
// huge page), so a long walk renews its page now and then instead of growing with its length.
bool WebEngineBrowser::isPageWorn() const
{
    if (m_pageNavigations >= RenewPageAfterNavigations)
        return true;
    QFile statm(QStringLiteral("/proc/%1/statm").arg(m_page->renderProcessPid()));
    if (m_page->renderProcessPid() <= 0 || !statm.open(QIODevice::ReadOnly))
        return false;
    const qint64 residentPages = statm.readLine(64).split(' ').value(1).toLongLong();
    return residentPages * ::sysconf(_SC_PAGESIZE) >= RenewPageAtResidentBytes;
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
