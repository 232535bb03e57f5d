// Timing tool for sitemaps as list sources: a 50,000-URL sitemap (about 8 MB) read and filtered
// against a history of 1,000,000 accepted URLs, against loading a plain list of the same URLs
// with the same history (goal: within 2x). Both go through the interface selector, as a run
// loads them.
#include "BenchFolder.h"
#include "BenchStatistics.h"
#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/TextFile.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/MemoryPushPanel.h"
#include "push/run/PushContext.h"
#include "support/RecordingMessageBoxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int SitemapUrls = 50000;
constexpr int HistoryUrls = 1000000;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString pushUrl =
        QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.example-shop.com&token=x");
    // The sitemap: every URL with a lastmod. The list: the same URLs, one per line. Half the
    // sitemap's URLs were accepted before, among a million of the site's URLs.
    BenchFolder::writeSitemapAndList(dir.path(), SitemapUrls);
    BenchFolder::recordHistory(dir.path(), PushEngines::forPushUrl(pushUrl)->key(), HistoryUrls,
                               SitemapUrls);
    TextFile::writeLines(
        dir.filePath(QStringLiteral("接口.txt")),
        {pushUrl + QStringLiteral("|list.txt"), pushUrl + QStringLiteral("|sitemap.xml")});

    MemoryPushPanel panel;
    ActivityLog log;
    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    PushContext context{panel, log, boxes, guard, dir.path() + u'/', {}, 0, {}};
    PushHistory history(dir.path());
    context.history = &history;
    context.skipAcceptedDays = 30;
    InterfaceSelector selector(context);
    selector.setRereadsInterfaceFile(false);
    selector.jiazaijiekou();
    // The kinds are loaded in turns, eleven times each, so that both see the machine as it is
    // at the time. The page faults of a load count the memory it took anew from the system.
    std::vector<double> list, sitemap, listFaults, sitemapFaults;
    qsizetype listLeft = 0, sitemapLeft = 0;
    for (int round = 0; round < 11; ++round) {
        for (const int index : {0, 1}) {
            context.currentIndex = index;
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            QElapsedTimer clock;
            clock.start();
            selector.xiala();
            if (selector.isLoading()) {
                QEventLoop loop;
                QObject::connect(&selector, &InterfaceSelector::loadFinished, &loop,
                                 &QEventLoop::quit);
                loop.exec();
            }
            const double ms = clock.nsecsElapsed() / 1e6;
            getrusage(RUSAGE_SELF, &after);
            (index == 0 ? list : sitemap).push_back(ms);
            (index == 0 ? listFaults : sitemapFaults)
                .push_back(double(after.ru_minflt - before.ru_minflt));
            (index == 0 ? listLeft : sitemapLeft) = context.pushList.count();
        }
    }
    const double listMs = median(list), sitemapMs = median(sitemap);
    std::printf("plain list, filtered by the history: %.1f ms (%lld URLs to push)\n", listMs,
                qint64(listLeft));
    std::printf("sitemap, filtered by the history and lastmod: %.1f ms (%lld URLs to push)\n",
                sitemapMs, qint64(sitemapLeft));
    std::printf("page faults per load: plain list %.0f, sitemap %.0f (first load: %.0f, %.0f)\n",
                median(listFaults), median(sitemapFaults), listFaults.front(),
                sitemapFaults.front());
    std::printf("first load: plain list %.1f ms, sitemap %.1f ms\n", list.front(), sitemap.front());
    std::printf("ratio %.2f (goal: under 2)%s\n", sitemapMs / listMs,
                sitemapMs < 2 * listMs ? "" : " -- GOAL NOT MET");
    return 0;
}
