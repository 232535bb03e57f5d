// Timing tool for the collector's filters:
//  1. one "occurs in CollectedList" test at 100,000 collected links, index against the scan of
//     the list's whole text, for links that are collected, new, or near misses;
//  2. the cost of adding links, and the index's memory against the text it indexes;
//  3. a whole later-page step (500 links) against 100,000 collected links, through the crawl
//     with a scripted browser, against the same step done with scans.
#include "collector/LinkCrawl.h"
#include "collector/LinkFilters.h"
#include "collector/SubstringIndex.h"
#include "core/HandlerGuard.h"
#include "support/FakeCrawlBrowser.h"
#include "support/RecordingMessageBoxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

constexpr int Collected = 100000;

// Real-looking addresses of one shop site, about 60 characters each.
QString siteLink(int n)
{
    return QStringLiteral("https://www.example-shop.com/c%1/item-%2.html?ref=home")
        .arg(n % 97)
        .arg(n * 7919 % 1000003, 7, 10, QChar(u'0'));
}

QStringList candidates(QRandomGenerator& random, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        const int n = random.bounded(2 * Collected);
        QString link = siteLink(n); // half of them collected, half new
        if (i % 5 == 0)
            link.replace(QStringLiteral(".html"), QStringLiteral(".htm")); // near miss
        list.append(link);
    }
    return list;
}

template <typename Test> double microsecondsPerTest(const QStringList& links, Test test)
{
    QElapsedTimer clock;
    clock.start();
    int hits = 0;
    for (const QString& link : links)
        hits += test(link) ? 1 : 0;
    const double elapsed = double(clock.nsecsElapsed()) / 1000.0 / links.size();
    std::printf("    (%d of %lld occur)\n", hits, static_cast<long long>(links.size()));
    return elapsed;
}

void occursInTest(const SubstringIndex& index, QRandomGenerator& random)
{
    const QStringList probes = candidates(random, 2000);
    const QStringList few = probes.mid(0, 100);
    std::printf("1. one \"occurs in CollectedList\" test at %d links\n", Collected);
    const double indexed =
        microsecondsPerTest(probes, [&](const QString& l) { return index.occursIn(l); });
    const double scanned =
        microsecondsPerTest(few, [&](const QString& l) { return index.occursInByScan(l); });
    std::printf("   index %.3f us, scan %.1f us: %.0fx faster (goal: 1000x)\n", indexed, scanned,
                scanned / indexed);
}

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

SubstringIndex buildIndex()
{
    const long before = residentKib();
    SubstringIndex index;
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < Collected; ++n)
        index.append(siteLink(n));
    const double perEntry = double(clock.nsecsElapsed()) / 1000.0 / Collected;
    std::printf("2. adding a link: %.2f us on average over %d\n", perEntry, Collected);
    const double ratio = double(index.indexBytes()) / double(index.textBytes());
    std::printf("   memory: text %.1f MiB, structure %.1f MiB: %.1fx the text (goal: <= 16x)\n",
                index.textBytes() / 1048576.0, index.indexBytes() / 1048576.0, ratio);
    std::printf("   resident memory grew by %.1f MiB while building it\n",
                (residentKib() - before) / 1024.0);
    return index;
}

// The later-page step with plain scans of the lists' whole text, as a reference.
double scannedStepMs(const QStringList& collected, const QStringList& page, const QString& start)
{
    QElapsedTimer clock;
    clock.start();
    QString collectedText = collected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QString newText;
    for (const QString& link : LinkFilters::ownLinks(page, start)) {
        if ((!link.isEmpty() && newText.contains(link)) || link.contains(u'#') ||
            link.contains(u".txt") || link.contains(u".csv"))
            continue;
        newText += link + u"\r\n";
    }
    for (const QString& link : newText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!collectedText.contains(link))
            collectedText += link + u"\r\n";
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void laterPageStep(QRandomGenerator& random)
{
    const QString start = QStringLiteral("https://www.example-shop.com/");
    QStringList firstPage;
    for (int n = 0; n < Collected; ++n)
        firstPage.append(siteLink(n));
    const QStringList laterPage = candidates(random, 500);

    FakeCrawlPanel panel;
    panel.address = start;
    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    FakeCrawlBrowser* browser = nullptr;
    LinkCrawl crawl({panel, boxes, guard, [&] { return browser = new FakeCrawlBrowser; }});
    crawl.setTimerScale(0.001);
    crawl.Button3Click();
    browser->addPage(start, firstPage);
    browser->addPage(firstPage.first(), laterPage);
    QElapsedTimer clock;
    clock.start();
    while (panel.steps < 1)
        QCoreApplication::processEvents();
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    panel.stopAfterSteps = 2;
    while (panel.steps < 2)
        QCoreApplication::processEvents();
    const double laterMs = double(clock.nsecsElapsed()) / 1e6;
    const double scanMs = scannedStepMs(firstPage, laterPage, start);
    std::printf("3. first-page step taking %d links: %.0f ms\n", Collected, firstMs);
    std::printf("   later-page step, %lld links against %d: %.1f ms (with scans %.0f ms: %.0fx)\n",
                static_cast<long long>(laterPage.size()), Collected, laterMs, scanMs,
                scanMs / laterMs);
    delete browser;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QRandomGenerator random(42);
    const SubstringIndex index = buildIndex();
    occursInTest(index, random);
    laterPageStep(random);
    return 0;
}
