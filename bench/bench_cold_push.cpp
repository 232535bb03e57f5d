// What a cron run meets: one fresh `quillory-push --dry-run` process loading a 50,000-URL
// sitemap (a local file named in 接口.txt) against a history of 1,000,000 accepted URLs, with
// --skip-accepted-days so that the history is read. Whole-process wall time and peak RSS of
// several fresh runs, median; before each run the data files and the program are dropped from
// the page cache (as far as an unprivileged process can), so that every run reads them anew.
// A plain list of the same URLs is measured the same way, for comparison.
//
// Then, in this process: the memory a long-lived process keeps after it loaded the sitemap
// through the interface selector and cleared the list again.
//
// Usage: bench_cold_push [quillory-push [another quillory-push...]]
// (default: the quillory-push beside this program's folder). Each program is measured in
// turns with the others, so that all see the machine as it is.
#include "BenchFolder.h"
#include "BenchStatistics.h"
#include "FreshProcess.h"
#include "ProcessStatus.h"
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
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SitemapUrls = 50000;
constexpr int HistoryUrls = 1000000;
constexpr int Runs = 7;

// The figures of the list sources before they were simplified (commit 65e3b24: a recycler of
// text blocks, vector byte classes, a filter with 32-way prefetching and threads for long
// lists), measured by this program on the two-processor machine they were simplified on:
// median of seven fresh runs.
constexpr double BeforeSitemapMs = 235, BeforeSitemapMib = 32.1;
constexpr double BeforeListMs = 159, BeforeListMib = 41.4;

// The folder a run reads: the sitemap, the same URLs as a list, the history, 接口.txt. Half
// the sitemap's URLs were accepted before, among a million of the site's URLs.
QString makeFolder(const QTemporaryDir& dir, const QString& pushUrl)
{
    BenchFolder::writeSitemapAndList(dir.path(), SitemapUrls);
    std::printf("history: %d URLs\n", HistoryUrls);
    BenchFolder::recordHistory(dir.path(), PushEngines::forPushUrl(pushUrl)->key(), HistoryUrls,
                               SitemapUrls);
    TextFile::writeLines(
        dir.filePath(QStringLiteral("接口.txt")),
        {pushUrl + QStringLiteral("|list.txt"), pushUrl + QStringLiteral("|sitemap.xml")});
    return dir.filePath(QString::fromLatin1(PushHistory::FileName));
}

// Asks the system to forget the file's pages, so that the next reader reads it from the disk.
void dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Series
{
    std::vector<double> ms, mib;
    int failures = 0;
};

void printSeries(const char* what, const QString& program, const Series& series)
{
    std::printf(
        "%-8s %s: %.0f ms, peak RSS %.1f MiB (median of %zu fresh runs; fastest %.0f ms)%s\n", what,
        qPrintable(QDir::current().relativeFilePath(program)), median(series.ms),
        median(series.mib), series.ms.size(),
        series.ms.empty() ? 0.0 : *std::min_element(series.ms.begin(), series.ms.end()),
        series.failures ? " -- SOME RUNS FAILED" : "");
}

// RSS of this process, in MiB.
double rssMib()
{
    return double(processStatusKib("VmRSS:")) / 1024;
}

// A long-lived process: the sitemap loaded through the interface selector, the list cleared.
void measureMemoryKept(const QTemporaryDir& dir)
{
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
    const auto load = [&](int index) {
        context.currentIndex = index;
        selector.xiala();
        if (selector.isLoading()) {
            QEventLoop loop;
            QObject::connect(&selector, &InterfaceSelector::loadFinished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The plain list once first, so that what the program takes once for any load (the
    // history's database, its caches) is counted before.
    load(0);
    context.clearPushList();
    malloc_trim(0);
    const double before = rssMib();
    double loaded = 0;
    for (int round = 0; round < 3; ++round) {
        load(1);
        loaded = std::max(loaded, rssMib());
        context.clearPushList();
    }
    const double after = rssMib();
    malloc_trim(0);
    const double trimmed = rssMib();
    std::printf("long-lived process: RSS %.1f MiB before, %.1f MiB with the sitemap loaded, "
                "%.1f MiB after three loads and clearing the list (%+.1f MiB; goal within 10), "
                "%.1f MiB after malloc_trim (%+.1f MiB)%s\n",
                before, loaded, after, after - before, trimmed, trimmed - before,
                after - before <= 10 ? "" : " -- GOAL NOT MET");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList programs = application.arguments().mid(1);
    if (programs.isEmpty())
        programs << QFileInfo(application.applicationDirPath() +
                              QStringLiteral("/../quillory-push"))
                        .canonicalFilePath();
    QTemporaryDir dir;
    // For a profiler: the folder stays, and is named.
    if (qEnvironmentVariableIsSet("QUILLORY_BENCH_KEEP_FOLDER")) {
        dir.setAutoRemove(false);
        std::printf("folder: %s\n", qPrintable(dir.path()));
    }
    const QString pushUrl =
        QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.example-shop.com&token=x");
    const QString historyPath = makeFolder(dir, pushUrl);
    const QStringList files{historyPath, dir.filePath(QStringLiteral("sitemap.xml")),
                            dir.filePath(QStringLiteral("list.txt"))};

    // What a run does, looked at once: the URLs it would push and those it leaves out.
    const auto arguments = [&dir](bool sitemap) {
        return QStringList{QStringLiteral("--dry-run"),
                           QStringLiteral("--dir"),
                           dir.path(),
                           QStringLiteral("--skip-accepted-days"),
                           QStringLiteral("30"),
                           QStringLiteral("-i"),
                           sitemap ? QStringLiteral("2") : QStringLiteral("1")};
    };
    for (const QString& program : programs) {
        const QString output = dir.filePath(QStringLiteral("output.txt"));
        const RunFigures figures =
            runOnce(program, arguments(true), QFile::encodeName(output).constData());
        QFile printed(output);
        printed.open(QIODevice::ReadOnly);
        const QByteArray text = printed.readAll();
        std::printf("a sitemap run of %s: exit status %d, %lld URLs to push, %lld left out\n",
                    qPrintable(QDir::current().relativeFilePath(program)), figures.status,
                    qint64(text.count("dry run: would push ")),
                    qint64(text.count("dry run: left out")));
    }

    std::vector<Series> sitemaps(std::size_t(programs.size())), lists(sitemaps.size());
    for (int run = 0; run < Runs; ++run) {
        for (qsizetype p = 0; p < programs.size(); ++p) {
            for (const bool sitemap : {true, false}) {
                for (const QString& file : files)
                    dropFromPageCache(file);
                dropFromPageCache(programs[p]);
                const RunFigures figures = runOnce(programs[p], arguments(sitemap));
                Series& series = (sitemap ? sitemaps : lists)[std::size_t(p)];
                if (figures.status != 0) {
                    ++series.failures;
                    continue;
                }
                series.ms.push_back(figures.ms);
                series.mib.push_back(figures.peakMib);
            }
        }
    }
    std::printf("cold quillory-push --dry-run --skip-accepted-days 30, whole process:\n");
    for (qsizetype p = 0; p < programs.size(); ++p) {
        printSeries("sitemap", programs[p], sitemaps[std::size_t(p)]);
        printSeries("list", programs[p], lists[std::size_t(p)]);
    }
    std::printf("sitemap  before the sources were simplified (recorded): %.0f ms, peak RSS %.1f "
                "MiB\n",
                BeforeSitemapMs, BeforeSitemapMib);
    std::printf("list     before the sources were simplified (recorded): %.0f ms, peak RSS %.1f "
                "MiB\n",
                BeforeListMs, BeforeListMib);
    measureMemoryKept(dir);
    return 0;
}
