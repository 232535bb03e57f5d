/*
 * Test browser whose navigate records the address and, unless the address hangs, signals
 * completion on a later event-loop turn. readDocument answers later with the page scripted for the
 * last address navigated to.
 */
#include "support/FakeCrawlBrowser.h"

#include <QTimer>

void FakeCrawlBrowser::navigate(const QString& address)
{
    navigations.append(address);
    m_current = address;
    if (!hanging.contains(address))
        QTimer::singleShot(0, this, [this] { emit documentComplete(); });
}

void FakeCrawlBrowser::readDocument(std::function<void(const CrawlDocument&)> answer)
{
    // An unscripted address gives a page without links, and nothingLoaded replaces even scripted
    // pages with an empty document.
    CrawlDocument document = pages.value(m_current, {CrawlDocument::Kind::WithoutLinks, {}});
    if (nothingLoaded)
        document = {};
    // The document is captured by value, so changing pages afterwards does not alter an answer
    // already queued.
    QTimer::singleShot(0, this, [answer = std::move(answer), document] { answer(document); });
}

void FakeCrawlBrowser::addPage(const QString& address, const QStringList& links)
{
    pages.insert(address, {CrawlDocument::Kind::Html, links});
}
