// A large site's history: 100,000 URLs a day to Baidu for 90 days, 9,000,000 accepted URLs, and
// a list of 100,000 URLs of which half were accepted yesterday. What its operator meets:
//   - the history's size on disk per accepted URL (goal: at most 24 bytes);
//   - `quillory-push status`, a fresh process (goal: within 1 s);
//   - the statistics' figures as the window's tab reads them, in its process (goal: 0.5 s),
//     and a URL's search there (goal: 50 ms); `quillory-push history URL` as a fresh process;
//   - `--skip-accepted-days 30` over the list against the same run on an empty history
//     (goal: within 2x);
//   - pruning at the start of a run: nothing due (goal: within 2 s), and dropping 10 and 45
//     days (proportional to what is dropped).
//
// Usage: bench_status [quillory-push] (default: the one beside this program's folder).
#include "BenchFolder.h"
#include "BenchStatistics.h"
#include "FreshProcess.h"
#include "core/TextFile.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/run/PushStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int PerDay = 100000;
constexpr int Days = 90;
constexpr int HistoryUrls = PerDay * Days;
constexpr int ListUrls = 100000;
constexpr int Rounds = 7;

const QString PushUrl =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.example-shop.com&token=x");

// A folder with the interface line and the list, and no history.
void makeFolder(const QString& folder)
{
    BenchFolder::writeSitemapAndList(folder, ListUrls);
    TextFile::writeLines(QDir(folder).filePath(QStringLiteral("接口.txt")),
                         {PushUrl + QStringLiteral("|list.txt")});
}

double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

double freshRunMs(const QString& program, const QStringList& arguments)
{
    std::vector<double> ms;
    for (int round = 0; round < Rounds; ++round) {
        const RunFigures figures = runOnce(program, arguments);
        if (figures.status != 0)
            std::printf("  (%s exited with %d)\n", qPrintable(arguments.join(u' ')),
                        figures.status);
        ms.push_back(figures.ms);
    }
    return median(ms);
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../quillory-push");
    QTemporaryDir full;
    QTemporaryDir empty;
    makeFolder(full.path());
    makeFolder(empty.path());
    const QString key = PushEngines::forPushUrl(PushUrl)->key();
    QElapsedTimer making;
    making.start();
    // The newest day holds half of the list.
    BenchFolder::recordHistory(full.path(), key, HistoryUrls, ListUrls, Days);
    const QString historyPath = full.filePath(QString::fromLatin1(PushHistory::FileName));
    const double bytes = double(QFileInfo(historyPath).size());
    std::printf("history: %d accepted URLs over %d days, made in %.1f s\n", HistoryUrls, Days,
                double(making.elapsed()) / 1e3);
    std::printf("history on disk: %.0f MB, %.1f bytes per accepted URL (goal <= 24): %s\n",
                bytes / 1e6, bytes / HistoryUrls, verdict(bytes / HistoryUrls <= 24));

    const QString fullDir = full.path() + u'/';
    const double status = freshRunMs(program, {QStringLiteral("status"), QStringLiteral("--dir"),
                                               full.path(), QStringLiteral("--json")});
    std::printf("quillory-push status: %.0f ms (median of %d fresh runs; goal <= 1000): %s\n",
                status, Rounds, verdict(status <= 1000));

    // The tab: its figures read anew (the history opened, every line counted), then searches.
    PushStatus reader(fullDir);
    PushStatus::Options options;
    options.days = 90;
    const double tab = medianMs(Rounds, [&] { reader.read(options); });
    std::printf("statistics tab's figures: %.0f ms (median of %d; goal <= 500): %s\n", tab, Rounds,
                verdict(tab <= 500));
    const QString wanted = QString::fromUtf8(BenchFolder::listUrl(ListUrls / 2));
    std::size_t found = 0;
    const double search = medianMs(Rounds, [&] { found = reader.acceptancesOf(wanted).size(); });
    std::printf("URL search in the tab: %.1f ms, %zu found (median of %d; goal <= 50): %s\n",
                search, found, Rounds, verdict(search <= 50));
    const double history = freshRunMs(
        program, {QStringLiteral("history"), wanted, QStringLiteral("--dir"), full.path()});
    std::printf("quillory-push history URL: %.0f ms (median of %d fresh runs)\n", history, Rounds);

    const QStringList dryRun{QStringLiteral("--dry-run"), QStringLiteral("--skip-accepted-days"),
                             QStringLiteral("30"), QStringLiteral("--dir")};
    std::vector<double> withHistory, withoutHistory;
    for (int round = 0; round < Rounds; ++round) {
        withHistory.push_back(runOnce(program, dryRun + QStringList{full.path()}).ms);
        withoutHistory.push_back(runOnce(program, dryRun + QStringList{empty.path()}).ms);
    }
    const double ratio = median(withHistory) / median(withoutHistory);
    std::printf("--skip-accepted-days 30 over %d URLs: %.0f ms with the history, %.0f ms with "
                "none: %.2fx (goal <= 2x): %s\n",
                ListUrls, median(withHistory), median(withoutHistory), ratio, verdict(ratio <= 2));

    // Pruning as a run starts: the history opened and the old days dropped.
    const auto prune = [&fullDir](int keptDays) {
        QElapsedTimer timer;
        timer.start();
        PushHistory pruned(fullDir);
        pruned.forgetOlderThan(keptDays);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double nothingDue = medianMs(Rounds, [&] { prune(Days + 1); });
    std::printf("pruning, nothing due: %.0f ms (goal <= 2000): %s\n", nothingDue,
                verdict(nothingDue <= 2000));
    const double tenDays = prune(Days - 10);
    const double fortyFiveDays = prune(Days - 55);
    std::printf("pruning 10 days (1,000,000 URLs): %.0f ms; 45 more days (4,500,000 URLs): %.0f "
                "ms; per million dropped: %.0f and %.0f ms\n",
                tenDays, fortyFiveDays, tenDays, fortyFiveDays / 4.5);
    return 0;
}
