// Timing tool for the push subsystem:
//  1. loading a URL list of 1,000,000 lines, against the floor of reading the same file into a
//     std::string and splitting it into std::string lines (time and peak memory, each in a fresh
//     process);
//  2. one step with a 2000-URL batch against the local peer, and the part of it spent in our code;
//  3. the event loop's longest pause while a step waits for a stalled server.
#include "ProcessStatus.h"
#include "push/engines/PushAnswer.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"
#include "support/PushEnginePeer.h"
#include "support/PushFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Child process: load the file one way, print "<milliseconds> <peak growth in KiB> <lines>".
int loadChild(const QString& mode, const QString& path)
{
    // The starting resident size is taken before anything is read, and the printed peak growth is
    // the high-water mark minus it, so the process's own idle memory is left out of the figure.
    const long before = processStatusKib("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    qsizetype lines = 0;
    if (mode == u"floor") {
        std::ifstream in(path.toStdString(), std::ios::binary);
        // The floor reads the whole file into one string, which then has to be copied into
        // separate line strings.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> split;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            // A '\r' before the '\n' is dropped, so the CRLF lines written by benchListLoad come
            // out bare: "a\r\nb" gives "a" and "b". A file ending in '\n' adds no empty last line,
            // because the loop stops once start reaches the size.
            std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
            split.emplace_back(text, start, stop - start);
            start = end + 1;
        }
        lines = qsizetype(split.size());
    } else {
        // This is the measured path, set against the floor above.
        const UrlList list = UrlList::fromFile(path);
        lines = list.count();
    }
    // The clock started after process start-up, so the printed time covers only the load itself.
    const qint64 ms = clock.elapsed();
    std::printf("%lld %ld %lld\n", static_cast<long long>(ms), processStatusKib("VmHWM:") - before,
                static_cast<long long>(lines));
    return 0;
}

struct LoadFigures
{
    // The time starts high so that the first run's figure replaces it through std::min.
    double ms = 1e9;
    double peakKib = 0;
};

LoadFigures measureLoad(const QString& mode, const QString& path)
{
    LoadFigures best;
    // There are three fresh child processes per mode. The best time but the worst peak growth is
    // kept, so the time is taken at its fastest and the memory at its largest.
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--load"), mode, path});
        child.waitForFinished(120000);
        // The child's output is "<ms> <KiB> <lines>". QList::value gives an empty array for a
        // missing part, and that reads as 0.
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        best.ms = std::min(best.ms, parts.value(0).toDouble());
        best.peakKib = std::max(best.peakKib, parts.value(1).toDouble());
    }
    return best;
}

void benchListLoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk;
        // Each line is 7 digits plus the same text, so all million lines are the same length. They
        // end in CRLF, and the text is written in chunks of a little over 1 MiB.
        for (int i = 0; i < 1000000; ++i) {
            chunk += "https://www.example-website.com/news/articles/2026/12/page-" +
                     QByteArray::number(1000000 + i) + ".html\r\n";
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    // The size is kept in KiB so that the peak growth in KiB divided by it gives a plain ratio.
    const double sizeKib = double(QFileInfo(path).size()) / 1024.0;
    const LoadFigures floor = measureLoad(QStringLiteral("floor"), path);
    const LoadFigures ours = measureLoad(QStringLiteral("urllist"), path);
    std::printf("URL list of 1,000,000 lines (%.1f MiB):\n", sizeKib / 1024);
    std::printf("  floor (std::string read + split): %.0f ms, peak +%.1f MiB\n", floor.ms,
                floor.peakKib / 1024);
    std::printf("  PushList load:                    %.0f ms, peak +%.1f MiB\n", ours.ms,
                ours.peakKib / 1024);
    std::printf("  time ratio to floor: %.2f   peak memory / file size: %.2f\n", ours.ms / floor.ms,
                ours.peakKib / sizeKib);
}

// This RunControl's pressStart and armPause do nothing, so a BatchStep can be timed on its own.
struct NullRun : RunControl
{
    void pressStart() override {}
    void armPause() override {}
};

void benchStep()
{
    PushFixture fixture;
    PushEnginePeer peer;
    peer.listen();
    peer.setDefaultAnswer(PeerAnswer::accepted(2000, 100000));
    QStringList urls;
    for (int i = 0; i < 2000; ++i)
        urls.append(QStringLiteral("https://www.example.com/articles/%1.html").arg(i));
    InterfaceSelector selector(fixture.context);
    fixture.chooseOnlyInterface(selector, peer.pushUrl(QStringLiteral("urls")), urls);
    NullRun run;
    BatchStep step(fixture.context, selector, run);

    const int rounds = 200;
    double totalMs = 0;
    double sendMs = 0;
    QSignalSpy finished(&step, &BatchStep::stepFinished);
    for (int i = 0; i < rounds; ++i) {
        // The Jin counter box is set back to "0" before every round, so each round starts from the
        // same panel state.
        fixture.panel.boxes[CounterBox::Jin] = QStringLiteral("0");
        QElapsedTimer clock;
        clock.start();
        step.post_tijiao();
        // This time is taken as soon as post_tijiao returns, before the event loop has run, so it
        // covers only the work done before the network. The total below uses the same clock, so it
        // includes this part.
        sendMs += double(clock.nsecsElapsed()) / 1e6;
        finished.wait(10000);
        totalMs += double(clock.nsecsElapsed()) / 1e6;
    }
    // The answer's handling in isolation: reading it and logging the outcome.
    QElapsedTimer clock;
    clock.start();
    const int answerRounds = 10000;
    // The answer's handling is timed apart from the network: a fixed JSON answer is read and
    // logged 10,000 times, and the time per round is reported.
    for (int i = 0; i < answerRounds; ++i) {
        const auto fields =
            PushAnswer::read(QStringLiteral("{\"remain\":100000,\"success\":2000}"), QString());
        fixture.log.AddLogLine(QStringLiteral(" 本次提交成功") + fields.accepted +
                               QStringLiteral("条 剩余配额为") + fields.remain +
                               QStringLiteral("次"));
    }
    fixture.lines.clear();
    const double answerMs = double(clock.nsecsElapsed()) / 1e6 / answerRounds;
    std::printf("One step, 2000 URLs (%d rounds against the local peer):\n", rounds);
    std::printf("  whole step, request and answer on loopback: %.3f ms\n", totalMs / rounds);
    std::printf("  our code before the network (range, body, request set-up): %.3f ms\n",
                sendMs / rounds);
    std::printf("  our code after the answer (read answer, log line): %.3f ms\n", answerMs);
}

void benchResponsiveness()
{
    PushFixture fixture;
    PushEnginePeer peer;
    peer.listen();
    peer.setDefaultAnswer(PeerAnswer::stall());
    InterfaceSelector selector(fixture.context);
    fixture.chooseOnlyInterface(selector, peer.pushUrl(QStringLiteral("urls")),
                                {QStringLiteral("https://www.example.com/1.html")});
    NullRun run;
    BatchStep step(fixture.context, selector, run);
    step.setTimeouts(6000, 3000);

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick records the gap since the previous tick; the first tick only sets the starting
    // point. A gap well over 10 ms means the event loop was blocked for that long.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (ticks++ > 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(10);
    QSignalSpy finished(&step, &BatchStep::stepFinished);
    step.post_tijiao();
    finished.wait(10000);
    std::printf("Responsiveness while a step waits 3 s for a stalled server:\n");
    std::printf("  %d ticks of a 10 ms timer, longest gap %.2f ms\n", ticks, double(longest) / 1e6);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // measureLoad starts this same program as "--load <mode> <path>", and here the child is routed
    // to loadChild instead of the benchmarks.
    if (arguments.size() == 4 && arguments.at(1) == u"--load")
        return loadChild(arguments.at(2), arguments.at(3));
    benchListLoad();
    benchStep();
    benchResponsiveness();
    return 0;
}
