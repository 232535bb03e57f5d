// Timing tool for the collector's filters: a first-page step taking 100,000 links and a later-page
// step (500 links) against them, through the crawl with a scripted browser. A repeat is the same
// address (a hash set), so a later page costs time in its own links, not in what was collected.
#include "collector/LinkCrawl.h"
#include "core/HandlerGuard.h"
#include "support/FakeCrawlBrowser.h"
#include "support/RecordingMessageBoxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    std::printf("first-page step taking %d links: %.0f ms\n", Collected, firstMs);
    std::printf("later-page step, %lld links against %d: %.1f ms\n",
                static_cast<long long>(laterPage.size()), Collected, laterMs);
    delete browser;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QRandomGenerator random(42);
    laterPageStep(random);
    return 0;
}
