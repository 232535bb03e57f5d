// Timing tool for the push history: loading a list of 1,000,000 URLs, then leaving out what a
// history of 1,000,000 accepted URLs holds, against the list load alone (goal: within 2x).
#include "BenchStatistics.h"
#include "push/records/PushHistory.h"
#include "push/sources/UrlList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Count = 1000000;

QByteArray url(int n)
{
    return "https://www.example-shop.com/c" + QByteArray::number(n % 97) + "/item-" +
           QByteArray::number(n) + ".html?ref=home";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    dir.setAutoRemove(argc < 2);
    std::printf("%s\n", qPrintable(dir.path()));
    const QString listPath = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile list(listPath);
        list.open(QIODevice::WriteOnly);
        for (int n = 0; n < Count; ++n)
            list.write(url(n) + "\r\n");
    }
    // Half the list was accepted before, and as many URLs of other lists. The file's size is
    // taken, the history closed, after a few hundred thousand and after all of them.
    const QString key = QStringLiteral("https://www.example-shop.com|");
    const auto record = [&dir, &key](int from, int to) {
        PushHistory history(dir.path());
        for (int start = from; start < to; start += 2000) {
            std::vector<QByteArray> batch;
            for (int n = start; n < start + 2000; n += 2)
                batch.push_back(url(n));
            for (int n = start + 1; n < start + 2000; n += 2)
                batch.push_back(url(Count + n));
            history.recordAccepted(key, {batch.begin(), batch.end()});
        }
    };
    const auto reportSize = [&dir](int recorded) {
        const qint64 bytes = QFileInfo(dir.filePath(QLatin1String(PushHistory::FileName))).size();
        std::printf("history file after %d accepted URLs: %lld bytes, %.1f bytes per URL\n",
                    recorded, static_cast<long long>(bytes), double(bytes) / recorded);
    };
    constexpr int Early = 300000;
    QElapsedTimer clock;
    clock.start();
    record(0, Early);
    const qint64 earlyMs = clock.elapsed();
    reportSize(Early);
    clock.restart();
    record(Early, Count);
    std::printf("recording %d accepted URLs in batches of 2000: %.1f s\n", Count,
                double(earlyMs + clock.elapsed()) / 1000.0);
    reportSize(Count);

    PushHistory history(dir.path());
    std::vector<double> loads, filtered;
    qsizetype kept = 0;
    for (int round = 0; round < 5; ++round) {
        clock.restart();
        const UrlList list = UrlList::fromFile(listPath);
        loads.push_back(double(clock.nsecsElapsed()) / 1e6);
        // As a run leaves them out: the history streamed past the list's hashes.
        clock.restart();
        const UrlList left = history.withoutAcceptedWithin(key, 30, list);
        filtered.push_back(double(clock.nsecsElapsed()) / 1e6);
        kept = left.count();
    }
    const double load = median(loads);
    const double filter = median(filtered);
    std::printf("list of %d: load %.0f ms; history of %d: read and filter %.0f ms (%lld kept)\n",
                Count, load, Count, filter, static_cast<long long>(kept));
    std::printf("load and filter together: %.2fx the load alone (goal: <= 2x)\n",
                (load + filter) / load);
    return 0;
}
