// The collector's walk through a whole site in the real window, with its real browser module:
// memory of the program and its browser helper processes (proportional set size, summed over
// the process tree) through the walk, and where the time of a step goes.
//
//   bench_browser_memory [--pages N] [--site FOLDER [--start PATH]] [--expect N] [--trace]
//
// Without --site it generates a documentation-like site of N pages (500 by default): every page
// has a sidebar linking all chapters, a shared style sheet and script, code blocks and a
// picture. With --site it walks a folder of HTML files, a real documentation set say. Either is
// served by Python's http.server from another process on 127.0.0.1, as an operator's test would.
#include "BenchStatistics.h"
#include "collector/LinkCrawl.h"
#include "gui/TForm1.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long fieldKib(const QByteArray& text, const char* field)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return 0;
}

qint64 parentOf(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

struct TreeMemory
{
    long pssKib = 0;
    long rssKib = 0;
    int processes = 0;
    QStringList parts; // "kind PSS" of each process
};

// The program, or the helper's kind from its --type= argument.
QString processKind(qint64 pid)
{
    const QList<QByteArray> arguments = procFile(pid, "cmdline").split('\0');
    for (const QByteArray& argument : arguments) {
        if (argument.startsWith("--type="))
            return QString::fromLatin1(argument.mid(7));
    }
    return pid == QCoreApplication::applicationPid()
               ? QStringLiteral("program")
               : QString::fromLatin1(procFile(pid, "comm")).trimmed();
}

qint64 serverPid = 0; // the site's server is a child of this process too, but not counted

// The process and all its descendants.
TreeMemory treeMemory(qint64 root)
{
    TreeMemory total;
    const auto add = [&total](qint64 pid) {
        const QByteArray rollup = procFile(pid, "smaps_rollup");
        total.pssKib += fieldKib(rollup, "Pss:");
        total.rssKib += fieldKib(rollup, "Rss:");
        ++total.processes;
        total.parts.append(
            QStringLiteral("%1 %2").arg(processKind(pid)).arg(fieldKib(rollup, "Pss:") / 1024));
    };
    add(root);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == root || pid == serverPid)
            continue;
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == root) {
                add(pid);
                break;
            }
        }
    }
    return total;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray filler(int paragraphs, int seed)
{
    static const char* words[] = {"crawl",  "index", "quota",    "sitemap", "engine",
                                  "page",   "link",  "batch",    "token",   "daily",
                                  "remain", "push",  "operator", "site"};
    QByteArray text;
    for (int p = 0; p < paragraphs; ++p) {
        text += "<p>";
        for (int w = 0; w < 90; ++w) {
            text += words[(seed * 7 + p * 13 + w * 5) % 14];
            text += ' ';
        }
        text += "</p>\n";
    }
    return text;
}

// A documentation site: chapter pages with a sidebar of every chapter, like the usual
// generators make. Page i also links the next one from its body.
void generateSite(const QString& root, int pages)
{
    QByteArray sidebar = "<nav class=\"sidebar\"><ol>\n";
    for (int i = 0; i < pages; ++i)
        sidebar += "<li><a href=\"/ch" + QByteArray::number(i) + ".html\">Chapter " +
                   QByteArray::number(i) + "</a></li>\n";
    sidebar += "</ol></nav>\n";
    QByteArray css;
    for (int i = 0; i < 600; ++i)
        css += ".c" + QByteArray::number(i) + " { margin: " + QByteArray::number(i % 17) +
               "px; color: #" + QByteArray::number(0x100000 + i * 997, 16) + "; }\n";
    writeFile(root + u"/css/book.css", css);
    QByteArray script = "document.addEventListener('DOMContentLoaded', function () {\n"
                        "  var links = document.querySelectorAll('nav a');\n"
                        "  for (var i = 0; i < links.length; ++i)\n"
                        "    if (links[i].href === location.href) links[i].className = 'active';\n"
                        "});\n";
    for (int i = 0; i < 400; ++i)
        script += "function helper" + QByteArray::number(i) + "(x) { return x * " +
                  QByteArray::number(i) + " + 1; }\n";
    writeFile(root + u"/js/book.js", script);
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"120\">";
    for (int i = 0; i < 40; ++i)
        svg += "<rect x=\"" + QByteArray::number(i * 10) + "\" y=\"" + QByteArray::number(i % 7) +
               "\" width=\"8\" height=\"100\" fill=\"#3a7\"/>";
    svg += "</svg>";
    writeFile(root + u"/img/figure.svg", svg);
    for (int i = 0; i < pages; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<title>Chapter " +
                          n +
                          "</title><link rel=\"stylesheet\" href=\"/css/book.css\">"
                          "<script src=\"/js/book.js\"></script></head><body>\n" +
                          sidebar + "<main><h1>Chapter " + n + "</h1>\n" + filler(12, i) +
                          "<pre><code>fn main() { println!(\"" + n + "\"); }</code></pre>\n" +
                          "<img src=\"/img/figure.svg\" alt=\"figure\">\n" + filler(6, i + 1);
        if (i + 1 < pages)
            page += "<a href=\"/ch" + QByteArray::number(i + 1) + ".html\">Next</a>";
        page += "<a href=\"#top\">Top</a></main></body></html>\n";
        writeFile(root + u"/ch" + QString::number(i) + u".html", page);
    }
    writeFile(root + u"/index.html", "<!DOCTYPE html><html><head><title>Book</title></head><body>" +
                                         sidebar + "</body></html>");
}

// Python's http.server on a free port of 127.0.0.1, serving `root`.
class SiteServer
{
public:
    bool start(const QString& root)
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral("-u"), QStringLiteral("-m"),
                                QStringLiteral("http.server"), QStringLiteral("--bind"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), root,
                                QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QByteArray said;
        for (int round = 0; round < 100 && m_port == 0; ++round) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
            const auto match = portLine.match(QString::fromUtf8(said));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
        serverPid = m_process.processId();
        m_process.closeReadChannel(QProcess::StandardOutput);
        m_process.closeReadChannel(QProcess::StandardError);
        return m_port != 0;
    }
    ~SiteServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / double(values.size());
}

// Times of one step, in milliseconds from its start.
struct StepTimes
{
    double load = 0;   // navigation to the page's load end
    double read = 0;   // reading the document's links
    double work = 0;   // filtering, collecting, status
    double waited = 0; // the step waiting for its page, beyond the pause
    double pause = 0;  // from the step's end to the next step's start
};

QString argument(const QStringList& arguments, const QString& name, const QString& fallback = {})
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int pages = argument(arguments, QStringLiteral("--pages"), QStringLiteral("500")).toInt();
    QString root = argument(arguments, QStringLiteral("--site"));
    QString start = argument(arguments, QStringLiteral("--start"), QStringLiteral("/index.html"));
    const int expected = argument(arguments, QStringLiteral("--expect"),
                                  QString::number(root.isEmpty() ? pages : -1))
                             .toInt();
    const bool trace = arguments.contains(QStringLiteral("--trace")); // memory after every step
    QTemporaryDir generated;
    if (root.isEmpty()) {
        root = generated.path();
        generateSite(root, pages);
    }
    SiteServer server;
    if (!server.start(root)) {
        std::fprintf(stderr, "could not start python3 -m http.server\n");
        return 1;
    }

    QTemporaryDir dir;
    RecordingMessageBoxes boxes;
    WindowOptions options;
    options.appDir = dir.path() + u'/';
    options.boxes = &boxes;
    options.startupChain = false;
    TForm1 window(options);
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
    runEventLoopUntil([] { return false; }, 1000);
    const qint64 self = QCoreApplication::applicationPid();
    const TreeMemory idle = treeMemory(self);

    LinkCrawl& crawl = window.crawl();
    QElapsedTimer clock;
    clock.start();
    std::vector<StepTimes> steps;
    double loadStart = 0, loaded = 0, read = 0, stepStart = 0, lastEnd = -1;
    TreeMemory peak;
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e6; };
    QObject::connect(&crawl, &LinkCrawl::pageLoadStarted, [&] { loadStart = now(); });
    QObject::connect(&crawl, &LinkCrawl::pageLoaded, [&] { loaded = now(); });
    QObject::connect(&crawl, &LinkCrawl::documentRead, [&] { read = now(); });
    QObject::connect(&crawl, &LinkCrawl::stepStarted, [&] {
        stepStart = now();
        if (lastEnd >= 0)
            steps.back().pause = stepStart - lastEnd;
    });
    QObject::connect(&crawl, &LinkCrawl::stepFinished, [&] {
        const double end = now();
        // A page loaded during the pause was read before its step began.
        steps.push_back({loaded - loadStart, read - loaded, end - std::max(read, stepStart),
                         std::max(0.0, read - stepStart), 0});
        lastEnd = end;
        // Memory is sampled during the pause, every 10 pages: reading smaps costs a few ms.
        if (trace || steps.size() % 10 == 1) {
            const TreeMemory sample = treeMemory(self);
            if (trace)
                std::printf("step %d %s: PSS %ld MiB (%s)\n", int(steps.size()),
                            qPrintable(crawl.CollectedList().value(crawl.CrawlCursor() - 1)),
                            sample.pssKib / 1024, qPrintable(sample.parts.join(u", ")));
            if (sample.pssKib > peak.pssKib)
                peak = sample;
        }
    });

    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(server.url(start));
    QElapsedTimer walk;
    walk.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    const bool done = runEventLoopUntil([&] { return !boxes.shown.isEmpty(); }, 3600 * 1000);
    const double seconds = walk.nsecsElapsed() / 1e9;
    const TreeMemory last = treeMemory(self);
    if (last.pssKib > peak.pssKib)
        peak = last;
    const int collected = int(crawl.CollectedList().size());

    std::vector<double> load, reading, work, waited, pause;
    for (const StepTimes& step : steps) {
        load.push_back(step.load);
        reading.push_back(step.read);
        work.push_back(step.work);
        waited.push_back(step.waited);
        if (step.pause > 0)
            pause.push_back(step.pause);
    }
    std::printf("walk: %d steps, %d links collected%s, %.1f s, %.2f pages/s\n", int(steps.size()),
                collected,
                expected >= 0 && collected != expected
                    ? qPrintable(QStringLiteral(" (EXPECTED %1)").arg(expected))
                    : "",
                seconds, double(steps.size()) / seconds);
    std::printf("per page, median / mean ms: load %.1f / %.1f, read links %.1f / %.1f "
                "(both mostly during the pause before its step)\n",
                median(load), mean(load), median(reading), mean(reading));
    std::printf("per step, median / mean ms: waiting for its page %.1f / %.1f, taking links "
                "%.1f / %.1f, pause to the next step %.1f / %.1f\n",
                median(waited), mean(waited), median(work), mean(work), median(pause), mean(pause));
    std::printf("memory (program and helper processes): idle window PSS %.0f MiB; walk peak PSS "
                "%.0f MiB (RSS sum %.0f MiB, %d processes); at the end PSS %.0f MiB\n",
                idle.pssKib / 1024.0, peak.pssKib / 1024.0, peak.rssKib / 1024.0, peak.processes,
                last.pssKib / 1024.0);
    std::printf("at the peak, PSS MiB by process: %s\n", qPrintable(peak.parts.join(u", ")));
    std::printf("target: peak PSS <= 350 MiB, >= 1.8 pages/s%s\n",
                done ? "" : " -- THE WALK DID NOT END");
    return done && (expected < 0 || collected == expected) ? 0 : 1;
}
