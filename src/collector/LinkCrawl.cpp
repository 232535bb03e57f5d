#include "collector/LinkCrawl.h"

#include "collector/CrawlPanel.h"
#include "collector/LinkFilters.h"
#include "core/HandlerGuard.h"
#include "core/MessageBoxes.h"
#include "core/RandomText.h"
#include "core/TextFile.h"

LinkCrawl::LinkCrawl(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_zhua(StepPauseMs, this)
{
    m_zhua.setObjectName(QStringLiteral("zhua"));
    connect(&m_zhua, &ToolkitTimer::timeout, this, [this] { zhuaTimer(); });
    m_loadLimit.setSingleShot(true);
    m_loadLimit.setInterval(LoadLimitMs);
    connect(&m_loadLimit, &QTimer::timeout, this, [this] { onLoadLimit(); });
}

LinkCrawl::~LinkCrawl() = default;

void LinkCrawl::setTimerScale(double scale)
{
    m_zhua.setScale(scale);
    m_loadLimit.setInterval(std::max(1, int(LoadLimitMs * scale)));
}

CrawlBrowser& LinkCrawl::browser()
{
    if (!m_browser) {
        m_browser = m_env.createBrowser();
        connect(m_browser, &CrawlBrowser::documentComplete, this,
                [this] { Web1DocumentComplete(); });
        connect(m_browser, &CrawlBrowser::newWindowRequested, this,
                [this](bool* cancel) { Web1NewWindow2(cancel); });
    }
    return *m_browser;
}

void LinkCrawl::zhuaTimer()
{
    m_zhua.setEnabled(false);
    m_phase = Phase::Idle;
    m_env.guard.run([this] { Button3Click(); });
}

void LinkCrawl::Button3Click()
{
    // One step at a time: a press while a page loads or the next step is due starts nothing.
    if (m_phase != Phase::Idle)
        return;
    if (m_env.panel.isStopChecked()) {
        dropPageLoad();
        m_env.boxes.showMessage({tr("停止抓取！"), tr("抓取提示:"), MessageIcon::None});
        return;
    }
    m_stepCursor = m_cursor;
    if (m_collected.size() < 2) {
        m_firstPage = true;
        beginStep(m_env.panel.addressText());
    } else if (m_collected.size() == m_cursor) {
        dropPageLoad();
        m_env.boxes.showMessage({tr("抓取完成！"), tr("提示"), MessageIcon::None});
    } else {
        m_firstPage = false;
        beginStep(m_collected.at(m_cursor));
    }
}

void LinkCrawl::beginStep(const QString& address)
{
    m_phase = Phase::Waiting;
    emit stepStarted(address);
    if (m_page.address != address || m_page.state == PageLoad::State::None) {
        loadPage(address);
        return;
    }
    // Loaded during the pause: taken now, after the handler that began the step has returned,
    // as a page from the browser would be.
    if (m_page.state == PageLoad::State::Read) {
        QTimer::singleShot(0, this, [this, serial = m_page.serial] {
            if (m_phase == Phase::Waiting && m_page.serial == serial)
                finishStepWithPage();
        });
    }
}

void LinkCrawl::loadPage(const QString& address)
{
    CrawlBrowser& page = browser();
    m_page = {address, PageLoad::State::Loading, {}, m_page.serial + 1};
    m_tag = 0;
    m_loadLimit.start();
    emit pageLoadStarted(address);
    page.navigate(address);
}

// While the pause runs, the next step's page is loaded and read already; its links are taken
// only when the step is due.
void LinkCrawl::loadNextStepPage()
{
    if (m_env.panel.isStopChecked())
        return; // the next step only says that the walk is stopped
    if (m_collected.size() < 2 || m_collected.size() == m_cursor)
        return;
    loadPage(m_collected.at(m_cursor));
}

void LinkCrawl::dropPageLoad()
{
    if (m_page.state == PageLoad::State::Loading) {
        m_loadLimit.stop();
        if (m_browser)
            m_browser->stop();
    }
    m_page = {{}, PageLoad::State::None, {}, m_page.serial + 1};
}

void LinkCrawl::Web1DocumentComplete()
{
    m_tag = 1;
    if (m_page.state != PageLoad::State::Loading)
        return; // not a load this crawl waits for
    m_loadLimit.stop();
    m_page.state = PageLoad::State::Reading;
    emit pageLoaded();
    browser().readDocument([this, self = QPointer<LinkCrawl>(this),
                            serial = m_page.serial](const CrawlDocument& page) {
        if (!self || m_page.serial != serial || m_page.state != PageLoad::State::Reading)
            return;
        emit documentRead();
        onDocumentRead(page);
    });
}

void LinkCrawl::onDocumentRead(const CrawlDocument& document)
{
    m_page.document = document;
    m_page.state = PageLoad::State::Read;
    if (m_phase == Phase::Waiting)
        finishStepWithPage();
}

void LinkCrawl::finishStepWithPage()
{
    const CrawlDocument document = m_page.document;
    m_page = {{}, PageLoad::State::None, {}, m_page.serial + 1};
    m_env.guard.run([this, &document] { finishStep(document); });
}

void LinkCrawl::onLoadLimit()
{
    if (m_page.state != PageLoad::State::Loading)
        return;
    // The page never finished: it counts as a page without links, and the walk goes on.
    if (m_browser)
        m_browser->stop();
    onDocumentRead({CrawlDocument::Kind::WithoutLinks, {}});
}

void LinkCrawl::finishStep(const CrawlDocument& document)
{
    // Whatever happens below, this step is over; only its normal end arms the next one.
    m_phase = Phase::Idle;
    if (document.kind == CrawlDocument::Kind::None)
        return; // nothing has ever been loaded: the walk stops here
    takeLinks(LinkFilters::ownLinks(document.links, m_env.panel.addressText()));
    m_env.panel.setStatusText(LinkFilters::statusText(m_collected.size(), m_stepCursor));
    if (!m_firstPage)
        ++m_cursor;
    m_phase = Phase::Armed;
    m_zhua.setEnabled(true);
    emit stepFinished();
    loadNextStepPage();
}

void LinkCrawl::takeLinks(const QStringList& ownLinks)
{
    if (m_firstPage) {
        replaceCollected(LinkFilters::firstPageLinks(ownLinks));
        return;
    }
    const QStringList newLinks = LinkFilters::laterPageLinks(ownLinks);
    for (const QString& link : newLinks) {
        if (m_collectedIndex.contains(link))
            continue;
        m_collected.append(link);
        m_collectedIndex.insert(link);
    }
}

void LinkCrawl::replaceCollected(const QStringList& links)
{
    m_collected = links;
    m_collectedIndex.clear();
    for (const QString& link : links)
        m_collectedIndex.insert(link);
}

void LinkCrawl::clearCollected()
{
    replaceCollected({});
}

void LinkCrawl::abandon()
{
    m_phase = Phase::Idle;
    m_zhua.setEnabled(false);
    m_loadLimit.stop();
    m_page = {{}, PageLoad::State::None, {}, m_page.serial + 1};
    if (m_browser)
        m_browser->disconnect(this);
    m_browser.clear();
}

QString LinkCrawl::saveList(const QStringList& links, const QString& appDir)
{
    return saveList(links, appDir,
                    []() -> QString { return RandomText(3, true, true, true) + u".txt"; });
}

QString LinkCrawl::saveList(const QStringList& links, const QString& appDir,
                            const std::function<QString()>& nextName)
{
    // Never over an existing file (a list, the interface file): another name instead.
    for (int attempt = 1;; ++attempt) {
        const QString name = nextName();
        if (TextFile::entryExists(appDir + name) && attempt < MaxSaveAttempts)
            continue;
        TextFile::createNew(appDir + name, links); // throws when even that name is taken
        return name;
    }
}

void LinkCrawl::Button4Click(const QString& appDir)
{
    const QString name = saveList(m_collected, appDir);
    m_env.boxes.showMessage(
        {tr("已将 %1 保存到当前程序目录!").arg(name), tr("保存提示:"), MessageIcon::None});
}
