// The statistics tab on a large site's history (100,000 URLs a day to Baidu for 90 days, 9,000,000
// accepted URLs, a list of 100,000): from the tab's showing to its chart and table drawn
// (goal: 0.5 s), and from a URL's search to its answer shown (goal: 50 ms). The tab reads in a
// worker thread; what is measured is what the operator waits for.
#include "BenchFolder.h"
#include "BenchStatistics.h"
#include "core/HandlerGuard.h"
#include "core/TextFile.h"
#include "gui/StatisticsPanel.h"
#include "push/engines/PushEngines.h"
#include "support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int PerDay = 100000;
constexpr int Days = 90;
constexpr int ListUrls = 100000;
constexpr int Rounds = 7;

const QString PushUrl =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.example-shop.com&token=x");

// Until the signal comes (at most a minute), then the widget painted.
template <typename Signal>
double msUntil(StatisticsPanel& panel, Signal signal, const std::function<void()>& start)
{
    QEventLoop loop;
    QObject::connect(&panel, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    start();
    loop.exec();
    panel.grab(); // drawn, as the screen would show it
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QTemporaryDir dir;
    BenchFolder::writeSitemapAndList(dir.path(), ListUrls);
    TextFile::writeLines(QDir(dir.path()).filePath(QStringLiteral("接口.txt")),
                         {PushUrl + QStringLiteral("|list.txt")});
    BenchFolder::recordHistory(dir.path(), PushEngines::forPushUrl(PushUrl)->key(), PerDay * Days,
                               ListUrls, Days);
    std::printf("history: %d accepted URLs over %d days\n", PerDay * Days, Days);

    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    std::vector<double> firstDraw, search;
    const QString wanted = QString::fromUtf8(BenchFolder::listUrl(ListUrls / 2));
    for (int round = 0; round < Rounds; ++round) {
        // A new tab each time: its first showing, as when the operator first clicks it.
        StatisticsPanel panel(guard);
        panel.resize(900, 900);
        panel.setDataFolder(dir.path() + u'/', {}, 30);
        firstDraw.push_back(msUntil(panel, &StatisticsPanel::updated, [&panel] { panel.show(); }));
        if (panel.interfaces().size() != 1)
            std::printf("  (the tab read %zu lines)\n", panel.interfaces().size());
        search.push_back(msUntil(panel, &StatisticsPanel::searched, [&panel, &wanted] {
            panel.findChild<QLineEdit*>(QStringLiteral("searchUrl"))->setText(wanted);
            panel.search();
        }));
    }
    std::printf("statistics tab, shown to drawn: %.0f ms (median of %d; goal <= 500): %s\n",
                median(firstDraw), Rounds, median(firstDraw) <= 500 ? "met" : "MISSED");
    std::printf("statistics tab, URL search to answer shown: %.1f ms (median of %d; goal <= 50): "
                "%s\n",
                median(search), Rounds, median(search) <= 50 ? "met" : "MISSED");
    return 0;
}
