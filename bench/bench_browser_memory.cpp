// The collector's walk through a whole site in the real window, with its real browser module:
// memory of the program and its browser helper processes (proportional set size, summed over
// the process tree) through the walk, and where the time of a step goes.
//
//   bench_browser_memory [--pages N] [--site FOLDER [--start PATH]] [--expect N] [--trace]
//
// Without --site it generates a documentation site of N pages (500 by default) with the weight
// of a real one, laid out as a documentation generator lays it out: pages of very different
// lengths (most a few dozen KiB, one in ten a few hundred), thousands of elements each, dozens
// of links to other chapters (most to an anchor in them), highlighted code, a sidebar of the
// chapter's volume, style sheets, scripts and now and then a picture; a search page loads a
// search index of a few MiB. No page of it is huge on its own.
//
// With --site it walks a folder of HTML files, a real documentation set. Debian's Python
// documentation is one (`apt-get install python3-doc`, then `--site /usr/share/doc/python3/html`):
// 528 pages, of which contents.html and genindex-all.html are huge on their own.
//
// Either is served by Python's http.server from another process on 127.0.0.1, whose memory is
// not counted. Memory is sampled every 100 ms on a thread of its own, so that the peak includes
// the moments when an old renderer and its replacement both live; each sample is charged to the
// page that the browser was showing or loading then.
#include "BenchStatistics.h"
#include "collector/LinkCrawl.h"
#include "gui/TForm1.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reads the whole of /proc/<pid>/<name> in one go. A process that has already exited cannot be
// opened, so this returns an empty array, and callers then see zeros rather than an error.
QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the first line that starts with the field name. It drops the name, trims the rest and
// takes the first space-separated word as a number. For example, "Pss:     12345 kB" gives 12345.
// A missing field or empty text gives 0.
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
    // An empty stat, from a vanished process, leads to a ppid of 0, which ends the ancestor walk
    // in treeMemory.
    const QByteArray stat = procFile(pid, "stat");
    // The command name in stat sits in parentheses and may itself hold spaces or ')', so parsing
    // starts after the last ')' and skips ") ". The fields that follow are the state, then the
    // parent's pid, which is why index 1 is taken.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

// Totals over one process tree, in KiB. processes counts how many contributed, and parts holds one
// entry per process.
struct TreeMemory
{
    long pssKib = 0;
    long rssKib = 0;
    long programPssKib = 0; // the program's own process: Chromium's browser and its network service
    int processes = 0;
    QStringList parts; // "kind PSS" of each process
};

// The program, or the helper's kind from its --type= argument.
QString processKind(qint64 pid)
{
    // cmdline holds the arguments separated by NUL bytes. A helper process started with a --type=
    // argument is named by that argument's value.
    const QList<QByteArray> arguments = procFile(pid, "cmdline").split('\0');
    for (const QByteArray& argument : arguments) {
        if (argument.startsWith("--type="))
            return QString::fromLatin1(argument.mid(7));
    }
    // The program's own process is checked only after --type=, and is named "program" whatever its
    // command line.
    if (pid == QCoreApplication::applicationPid())
        return QStringLiteral("program");
    // comm ends with a newline, hence the trim. A process that has gone leaves it empty.
    const QString name = QString::fromLatin1(procFile(pid, "comm")).trimmed();
    return name.isEmpty() ? QStringLiteral("ending") : name; // a replaced renderer, say
}

// SiteServer::start sets this once the server is running. /proc has no entry named 0, so until
// then nothing is skipped.
qint64 serverPid = 0; // the site's server is a child of this process too, but not counted

// The process and all its descendants.
TreeMemory treeMemory(qint64 root)
{
    TreeMemory total;
    // Reads smaps_rollup once per process, so its Pss and Rss come from the same reading. Every
    // process found adds to the totals and to parts.
    const auto add = [&total, root](qint64 pid) {
        const QByteArray rollup = procFile(pid, "smaps_rollup");
        // The root's own PSS is also kept apart, so the program's share can be followed separately
        // from its helpers.
        if (pid == root)
            total.programPssKib = fieldKib(rollup, "Pss:");
        total.pssKib += fieldKib(rollup, "Pss:");
        total.rssKib += fieldKib(rollup, "Rss:");
        ++total.processes;
        total.parts.append(
            QStringLiteral("%1 %2").arg(processKind(pid)).arg(fieldKib(rollup, "Pss:") / 1024));
    };
    add(root);
    // Every entry in /proc is listed. Entries that are not numbers, such as "self", fail the
    // conversion and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // The root has already been added. The site's server is left out even though it is a child
        // of this process.
        if (!isPid || pid == root || pid == serverPid)
            continue;
        // Climbs the parent chain until it meets the root, pid 1, or 0 (an unreadable process).
        // Each candidate walks its own ancestry, so one sample costs about the number of processes
        // times the tree's depth in /proc reads.
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == root) {
                add(pid);
                break;
            }
        }
    }
    return total;
}

// Samples the memory of the program's process tree on a thread of its own until destroyed.
class MemorySampler
{
public:
    // step is the number of steps finished when the sampled page began loading. The two totals are
    // copied from the TreeMemory of that moment.
    struct Sample
    {
        int step = 0;
        long pssKib = 0;
        long programPssKib = 0;
    };

    // The thread starts in the initialiser list. It is safe to use the other members only because
    // m_thread is declared after all of them.
    MemorySampler(qint64 root, std::chrono::milliseconds period)
        : m_root(root), m_thread([this, period] { run(period); })
    {
    }
    // Stopping in the destructor joins the thread before the members it uses are destroyed.
    ~MemorySampler() { stop(); }
    // The flag is set under the lock so that the waiting thread's predicate sees it. The
    // notification then cuts its wait short. After the join, joinable() is false, so an explicit
    // stop() followed by the destructor joins only once.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The walk's step and the page in the browser from now on.
    void setPlace(int step, const QString& page)
    {
        // Called from the GUI thread when a page starts loading, while the sampler thread may be
        // reading these two members.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = step;
        m_page = page;
    }
    // Read once stopped.
    const std::vector<Sample>& samples() const { return m_samples; }
    // Like samples(), the peak members are written by the sampler thread without the reader
    // locking, so they are read only after stop().
    const TreeMemory& peak() const { return m_peak; }
    const QString& peakPage() const { return m_peakPage; }
    const QHash<QString, long>& pagePeaks() const { return m_pagePeakKib; }

private:
    // The place is copied under the lock. The lock is then released during the slow walk of /proc
    // so that setPlace on the GUI thread is not held up. Each sample is charged to the place that
    // held when the sample began.
    void run(std::chrono::milliseconds period)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            const int step = m_step;
            const QString page = m_page;
            lock.unlock();
            const TreeMemory memory = treeMemory(m_root);
            lock.lock();
            m_samples.push_back({step, memory.pssKib, memory.programPssKib});
            // The peak is chosen by total PSS only. Because the comparison is strict, the first of
            // several equal peaks keeps its page.
            if (memory.pssKib > m_peak.pssKib) {
                m_peak = memory;
                m_peakPage = page;
            }
            // operator[] inserts 0 for a page not yet seen, so the first sample of a page always
            // becomes its peak.
            long& pagePeak = m_pagePeakKib[page];
            pagePeak = std::max(pagePeak, memory.pssKib);
            // The wait ends early when stop() is called. Otherwise the period runs from the end of
            // one sample to the start of the next, so samples come at the period plus the time a
            // sample takes.
            m_wake.wait_for(lock, period, [this] { return m_stopping; });
        }
    }

    const qint64 m_root;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_step = 0;
    QString m_page;
    std::vector<Sample> m_samples;
    TreeMemory m_peak;
    QString m_peakPage;
    QHash<QString, long> m_pagePeakKib;
    std::thread m_thread; // last: starts once the rest is ready
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders, such as vol3/ or _static/, are created first. The result is true
    // only if every byte was written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The generated site's "random" choices: the same site every time.
quint32 mix(quint32 x)
{
    // An integer bit-mixing hash. The same input always gives the same output, so every run
    // generates an identical site and every choice below is a pure function of its seed.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

const char* const words[] = {
    "the",      "a",        "of",         "value",     "returns",   "object",  "argument",
    "is",       "to",       "when",       "string",    "list",      "raised",  "function",
    "module",   "default",  "in",         "and",       "file",      "path",    "method",
    "class",    "instance", "if",         "not",       "None",      "keyword", "optional",
    "new",      "version",  "changed",    "attribute", "iterator",  "buffer",  "encoding",
    "error",    "with",     "for",        "each",      "element",   "may",     "be",
    "called",   "sequence", "mapping",    "type",      "number",    "integer", "socket",
    "thread",   "lock",     "context",    "manager",   "parameter", "see",     "also",
    "platform", "support",  "deprecated", "since",     "this",      "that",    "an"};
// Sixty-three words. word() takes its argument modulo this count, so any 32-bit value picks one.
constexpr quint32 wordCount = sizeof(words) / sizeof(words[0]);

const char* word(quint32 r)
{
    return words[r % wordCount];
}

// Chapters are grouped in volumes of 50, one folder each, and link each other relatively.
QByteArray chapterPath(int chapter)
{
    // For example, chapter 123 is in volume 123 / 50 = 2, giving "vol2/ch123.html".
    return "vol" + number(chapter / 50) + "/ch" + number(chapter) + ".html";
}

QByteArray fromChapter(const QByteArray& path)
{
    // Chapter pages sit one folder deep, so "../" reaches the site root from any of them. A link
    // from vol0 to chapter 123 reads "../vol2/ch123.html".
    return "../" + path;
}

QByteArray paragraph(quint32 seed, int pages)
{
    // Eighty words per paragraph. Word positions 9, 25, 41, 57 and 73 become links to a function
    // in another chapter. Position 40 becomes a chapter link in about one paragraph in three.
    // Positions 5, 16, 27, 38, 49, 60 and 71 are emphasised.
    QByteArray text = "<p>";
    for (int w = 0; w < 80; ++w) {
        // Each word draws its own value from the seed and its position. other is that value modulo
        // the page count, so links spread over all chapters, including the page's own.
        const quint32 r = mix(seed * 131 + quint32(w));
        const int other = int(r % quint32(pages));
        if (w % 16 == 9) { // a reference to a function described in another chapter
            // The anchor is fn-<other>-0 to fn-<other>-3, the form of the ids that definition()
            // gives its signatures.
            text += "<a class=\"reference internal\" href=\"" + fromChapter(chapterPath(other)) +
                    "#fn-" + number(other) + "-" + number((r >> 12) % 4) + "\" title=\"" +
                    word(r >> 3) +
                    "\"><code class=\"xref py py-func docutils literal "
                    "notranslate\"><span class=\"pre\">" +
                    word(r >> 5) + "." + word(r >> 9) + "()</span></code></a> ";
        } else if (w == 40 && r % 3 == 0) { // and now and then to a chapter
            text += "<a class=\"reference internal\" href=\"" + fromChapter(chapterPath(other)) +
                    "\"><span class=\"doc\">Chapter " + number(other) + "</span></a> ";
        } else if (w % 11 == 5) {
            text += "<em>" + QByteArray(word(r)) + "</em> ";
        } else {
            text += word(r);
            text += ' ';
        }
    }
    return text + "</p>\n";
}

// Highlighted code, one element per token as the highlighters make it.
QByteArray codeBlock(quint32 seed, int lines)
{
    // One span per token, as a highlighter emits it, so a few lines already add hundreds of
    // elements.
    QByteArray code = "<div class=\"highlight-python3 notranslate\"><div class=\"highlight\">"
                      "<pre><span></span>";
    for (int line = 0; line < lines; ++line) {
        const quint32 r = mix(seed * 37 + quint32(line));
        // The indent cycles through 0, 4 and 8 spaces. Every third line, starting with the first,
        // opens with "def".
        code += QByteArray(4 * (line % 3), ' ');
        code += line % 3 == 0 ? "<span class=\"k\">def</span> <span class=\"nf\">"
                              : "<span class=\"n\">";
        code += QByteArray(word(r)) + "_" + word(r >> 7) + "</span><span class=\"p\">(</span>";
        // From one to four keyword arguments per line, each three spans long.
        for (quint32 a = 0; a < 1 + r % 4; ++a)
            code += "<span class=\"n\">" + QByteArray(word(r >> (a + 2))) +
                    "</span><span class=\"o\">=</span><span class=\"mi\">" + number(r % 97) +
                    "</span><span class=\"p\">,</span> ";
        code += "<span class=\"p\">):</span> <span class=\"c1\"># " + QByteArray(word(r >> 11)) +
                " " + word(r >> 13) + "</span>\n";
    }
    return code + "</pre></div></div>\n";
}

QByteArray definition(int chapter, int k, quint32 seed, int pages)
{
    // These ids, fn-<chapter>-<k>, are what the anchors built in paragraph() point at. The page
    // loop asks for k and k + 4 per section.
    const QByteArray id = "fn-" + number(chapter) + "-" + number(k);
    const quint32 r = mix(seed);
    return "<dl class=\"py function\"><dt class=\"sig sig-object py\" id=\"" + id +
           "\"><span class=\"sig-name descname\"><span class=\"pre\">" + word(r) + "_" +
           word(r >> 4) +
           "</span></span><span class=\"sig-paren\">(</span><em "
           "class=\"sig-param\"><span class=\"n\"><span class=\"pre\">" +
           word(r >> 8) +
           "</span></span></em><span class=\"sig-paren\">)</span><a "
           "class=\"headerlink\" href=\"#" +
           id + "\" title=\"Permalink to this definition\">&#182;</a></dt><dd>" +
           paragraph(seed + 1, pages) + "</dd></dl>\n";
}

// Sections per chapter: most chapters are short, one in ten is several times the median.
int sectionsOf(int chapter)
{
    // Twenty weights, sorted. The hash picks one per chapter. The middle values are 5 and 6, while
    // 28 and 40, two in twenty, give the one chapter in ten that is several times longer. The mean
    // is 188 / 20 = 9.4 sections.
    static const int weights[] = {2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 10, 12, 16, 20, 28, 40};
    return weights[mix(quint32(chapter) + 7) % 20];
}

QByteArray picture(int n)
{
    // A 720 by 420 canvas with 160 translucent shapes. Each shape's place, size, colour and pen
    // width come from one hash value, so the PNG compresses poorly and each figure is the same
    // every run.
    QImage image(720, 420, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 246));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 160; ++i) {
        const quint32 r = mix(quint32(n * 1000 + i));
        painter.setBrush(QColor(int(r & 255), int((r >> 8) & 255), int((r >> 16) & 255), 160));
        painter.setPen(QPen(QColor(40, 40, 40), 1 + (r >> 24) % 3));
        const QRect box(int(r % 680), int((r >> 10) % 380), 20 + int((r >> 4) % 140),
                        14 + int((r >> 14) % 90));
        if (r % 2)
            painter.drawEllipse(box);
        else
            painter.drawRoundedRect(box, 6, 6);
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray styleSheet(int rules, int seed)
{
    QByteArray css;
    for (int i = 0; i < rules; ++i) {
        // The rule index is part of each selector, so no two rules coincide and the style engine
        // keeps them all.
        const quint32 r = mix(quint32(seed * 10000 + i));
        css += "div.body ." + QByteArray(word(r)) + "-" + number(i) + " > " + word(r >> 5) +
               ", .sphinxsidebar ." + word(r >> 9) + number(i) +
               ":hover { margin: " + number(r % 17) + "px " + number((r >> 4) % 9) +
               "px; color: #" + QByteArray::number(0x100000 + (r & 0xeffff), 16) +
               "; line-height: 1." + number(r % 9) + "; }\n";
    }
    return css;
}

// A documentation site as a generator lays it out; gives how many pages a walk should collect.
int generateSite(const QString& root, int pages)
{
    // Three style sheets of 250, 300 and 60 rules, shared by every chapter page.
    writeFile(root + u"/_static/basic.css", styleSheet(250, 1));
    writeFile(root + u"/_static/theme.css", styleSheet(300, 2));
    writeFile(root + u"/_static/pygments.css", styleSheet(60, 3));
    // A framework of the usual weight, and the theme's own work on every page.
    QByteArray framework = "var Framework = {\n";
    // Four hundred helper functions, parsed by every chapter page that loads framework.js.
    for (int i = 0; i < 400; ++i)
        framework += "  helper" + number(i) +
                     ": function (node, options) {\n"
                     "    var result = [];\n"
                     "    for (var i = 0; node && i < " +
                     number(i % 13 + 2) +
                     "; ++i) {\n"
                     "      result.push(options && options.key" +
                     number(i % 7) + " ? node.getAttribute('data-" + word(mix(quint32(i))) +
                     "') : String(node) + '" + word(mix(quint32(i) + 1)) +
                     "');\n"
                     "    }\n"
                     "    return result.join('" +
                     word(mix(quint32(i) + 2)) +
                     "');\n"
                     "  },\n";
    framework += "  ready: function () { this.readyAt = Date.now(); }\n};\n";
    writeFile(root + u"/_static/framework.js", framework);
    writeFile(root + u"/_static/doctools.js",
              "document.addEventListener('DOMContentLoaded', function () {\n"
              "  document.querySelectorAll('div.highlight pre').forEach(function (pre) {\n"
              "    var button = document.createElement('button');\n"
              "    button.className = 'copybutton';\n"
              "    button.textContent = 'Copy';\n"
              "    pre.parentNode.insertBefore(button, pre);\n"
              "  });\n"
              "  var links = document.querySelectorAll('div.sphinxsidebar a');\n"
              "  for (var i = 0; i < links.length; ++i)\n"
              "    if (links[i].href === location.href) links[i].classList.add('current');\n"
              "  Framework.ready();\n"
              "});\n");
    // The search page keeps an index of every term.
    writeFile(root + u"/_static/searchtools.js",
              "var Search = {setIndex: function (index) { this.index = index; }};\n");
    // The index lists every chapter's path, then 100000 terms, each naming one to nine chapters.
    // This gives the search page a script of a few MiB.
    QByteArray index = "Search.setIndex({\"docnames\":[";
    for (int i = 0; i < pages; ++i)
        index += (i ? ",\"" : "\"") + chapterPath(i) + "\"";
    index += "],\"terms\":{";
    for (int t = 0; t < 100000; ++t) {
        const quint32 r = mix(quint32(t) + 99);
        index += (t ? ",\"" : "\"") + QByteArray(word(r)) + number(t) + "\":[";
        // Chapter numbers come from the hash modulo the page count, so a term may name the same
        // chapter twice.
        for (quint32 d = 0; d < 1 + r % 9; ++d)
            index += (d ? "," : "") + number(mix(r + d) % quint32(pages));
        index += "]";
    }
    writeFile(root + u"/searchindex.js", index + "}});\n");
    writeFile(root + u"/search.html",
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Search</title>"
              "<link rel=\"stylesheet\" href=\"_static/basic.css\">"
              "<script src=\"_static/searchtools.js\"></script>"
              "<script src=\"searchindex.js\"></script></head><body><h1>Search</h1>"
              "<form><input type=\"text\" name=\"q\"></form>"
              "<p><a href=\"index.html\">Contents</a></p></body></html>\n");
    // Six figures are shared. Chapter i shows figure i / 7 % 6 if it has one.
    for (int n = 0; n < 6; ++n)
        writeFile(root + u"/_images/figure" + QString::number(n) + u".png", picture(n));

    // index.html is at the root, so its links use chapterPath without "../".
    QByteArray contents =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Contents</title><link rel=\"stylesheet\" "
        "href=\"_static/basic.css\"></head><body><p><a "
        "href=\"search.html\">Search</a></p><div class=\"toctree-wrapper\"><ul>\n";
    for (int i = 0; i < pages; ++i) {
        const int volume = i / 50;
        // The sidebar lists the chapters of this chapter's volume, capped at the page count. With
        // 500 pages, chapter 123 lists chapters 100 to 149, and the last volume of a 520-page site
        // lists 500 to 519.
        const QByteArray volumeLinks = [&]() -> QByteArray {
            QByteArray links = "<h3>Volume " + number(volume) + "</h3><ul>\n";
            for (int j = volume * 50; j < std::min(pages, volume * 50 + 50); ++j)
                links += "<li class=\"toctree-l1\"><a class=\"reference internal\" href=\"" +
                         fromChapter(chapterPath(j)) + "\">Chapter " + number(j) + "</a></li>\n";
            return links + "</ul>\n";
        }();
        const int sections = sectionsOf(i);
        QByteArray page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1.0\"><title>Chapter " +
                          number(i) +
                          " &#8212; Book</title>"
                          "<link rel=\"stylesheet\" href=\"../_static/basic.css\">"
                          "<link rel=\"stylesheet\" href=\"../_static/theme.css\">"
                          "<link rel=\"stylesheet\" href=\"../_static/pygments.css\">"
                          "<script src=\"../_static/framework.js\"></script>"
                          "<script src=\"../_static/doctools.js\"></script></head><body>\n"
                          "<div class=\"related\" role=\"navigation\"><ul>"
                          "<li><a href=\"../index.html\">Contents</a></li>"
                          "<li><a href=\"../search.html\">Search</a></li>";
        // The first chapter has no "previous" link and the last has no "next" link.
        if (i > 0)
            page += "<li><a href=\"" + fromChapter(chapterPath(i - 1)) + "\">previous</a></li>";
        if (i + 1 < pages)
            page += "<li><a href=\"" + fromChapter(chapterPath(i + 1)) + "\">next</a></li>";
        page += "</ul></div>\n<div class=\"document\"><div class=\"body\" role=\"main\">"
                "<section id=\"chapter-" +
                number(i) + "\"><h1>Chapter " + number(i) +
                "<a class=\"headerlink\" href=\"#chapter-" + number(i) + "\">&#182;</a></h1>\n";
        QByteArray localToc = "<h3>Table of contents</h3><ul>\n";
        for (int k = 0; k < sections; ++k) {
            // Chapters step the seed by 1000 and sections by 10. Sections run up to 40, so seeds
            // never collide across chapters, and the offsets +1 to +8 stay within one section's
            // range of 10.
            const quint32 seed = quint32(i * 1000 + k * 10);
            const QByteArray id = "s-" + number(k);
            localToc += "<li><a class=\"reference internal\" href=\"#" + id + "\">Section " +
                        number(k) + "</a></li>\n";
            page += "<section id=\"" + id + "\"><h2>Section " + number(k) +
                    "<a class=\"headerlink\" href=\"#" + id + "\">&#182;</a></h2>\n" +
                    paragraph(seed, pages) + definition(i, k, seed + 2, pages) +
                    codeBlock(seed + 5, 5 + int(mix(seed) % 8)) +
                    definition(i, k + 4, seed + 6, pages) + paragraph(seed + 8, pages);
            // Only the first section of every seventh chapter carries a figure.
            if (k == 0 && i % 7 == 0)
                page += "<figure><img src=\"../_images/figure" + number(i / 7 % 6) +
                        ".png\" alt=\"A diagram\"><figcaption>Figure " + number(i) +
                        "</figcaption></figure>\n";
            page += "</section>\n";
        }
        page += "</section></div></div>\n<div class=\"sphinxsidebar\" role=\"navigation\">" +
                localToc + "</ul>\n" + volumeLinks +
                "</div>\n<div class=\"footer\">&#169; The "
                "authors. Last updated on the day it was generated.</div></body></html>\n";
        writeFile(root + u'/' + QString::fromLatin1(chapterPath(i)), page);
        contents += "<li class=\"toctree-l1\"><a class=\"reference internal\" href=\"" +
                    chapterPath(i) + "\">Chapter " + number(i) + "</a></li>\n";
    }
    writeFile(root + u"/index.html", contents + "</ul></div></body></html>\n");
    // The contents page and the search page are counted along with the chapters. The search page
    // is reached by links from both the contents and every chapter.
    return pages + 2; // every chapter, the search page and the contents themselves
}

// Python's http.server on a free port of 127.0.0.1, serving `root`.
class SiteServer
{
public:
    bool start(const QString& root)
    {
        // Port 0 lets the system pick a free port. -u keeps Python's output unbuffered, so the
        // line naming the port arrives without delay.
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
        // Reads the server's output until a "port <n>" match appears, for at most 100 rounds of
        // 100 ms.
        for (int round = 0; round < 100 && m_port == 0; ++round) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
            const auto match = portLine.match(QString::fromUtf8(said));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
        // Recorded before the port check, so treeMemory leaves the server out even when start()
        // returns false.
        serverPid = m_process.processId();
        // Once the port is known, the server's later output is no longer read.
        m_process.closeReadChannel(QProcess::StandardOutput);
        m_process.closeReadChannel(QProcess::StandardError);
        return m_port != 0;
    }
    ~SiteServer()
    {
        // Killing the server also ends its socket. The wait of up to 3 s lets the process be
        // reaped before the QProcess goes.
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString url(const QString& path) const
    {
        // The path is appended as it stands. An empty path gives the site's prefix, which main()
        // strips from page addresses.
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
    // An empty set gives 0 rather than a division by zero.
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

// Returns the value after a flag. The fallback is used when the flag is absent or is the last
// argument.
QString argument(const QStringList& arguments, const QString& name, const QString& fallback = {})
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform lets the window and its browser run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser's sandbox does not start for root, so it is switched off when running as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // This attribute must be set before the application object exists, which is why it comes
    // first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // A non-numeric --pages value converts to 0.
    const int pages = argument(arguments, QStringLiteral("--pages"), QStringLiteral("500")).toInt();
    QString root = argument(arguments, QStringLiteral("--site"));
    QString start = argument(arguments, QStringLiteral("--start"), QStringLiteral("/index.html"));
    const bool trace = arguments.contains(QStringLiteral("--trace")); // memory after every step
    QTemporaryDir generated;
    // -1 stands for "not generated". Unless --expect is given, a real site then leaves expected at
    // -1, and the collected count is not checked.
    int generatedPages = -1;
    if (root.isEmpty()) {
        root = generated.path();
        generatedPages = generateSite(root, pages);
    }
    const int expected =
        argument(arguments, QStringLiteral("--expect"), QString::number(generatedPages)).toInt();
    SiteServer server;
    // Without a server the walk has nothing to load, so the run stops here with status 1.
    if (!server.start(root)) {
        std::fprintf(stderr, "could not start python3 -m http.server\n");
        return 1;
    }

    QTemporaryDir dir;
    RecordingMessageBoxes boxes;
    WindowOptions options;
    // The window is given a fresh temporary folder with a trailing slash, and message boxes that
    // are recorded rather than shown.
    options.appDir = dir.path() + u'/';
    options.boxes = &boxes;
    options.startupChain = false;
    TForm1 window(options);
    window.show();
    // The tab widget is switched to its third page before the walk.
    window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
    // With a condition that never holds, the event loop only stops at its time limit. The idle
    // memory is measured afterwards.
    runEventLoopUntil([] { return false; }, 1000);
    const qint64 self = QCoreApplication::applicationPid();
    const TreeMemory idle = treeMemory(self);

    LinkCrawl& crawl = window.crawl();
    QElapsedTimer clock;
    clock.start();
    std::vector<StepTimes> steps;
    // Timestamps in ms since clock started, shared by the handlers below. A lastEnd of -1 marks
    // that no step has finished yet.
    double loadStart = 0, loaded = 0, read = 0, stepStart = 0, lastEnd = -1;
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e6; };
    const QString site = server.url({});
    MemorySampler sampler(self, std::chrono::milliseconds(100));
    // steps.size() is the count of finished steps when the page starts loading. The site prefix is
    // cut from the address, so samples are charged to paths such as "/vol2/ch123.html".
    QObject::connect(&crawl, &LinkCrawl::pageLoadStarted, [&](const QString& address) {
        loadStart = now();
        sampler.setPlace(int(steps.size()), address.mid(site.size()));
    });
    QObject::connect(&crawl, &LinkCrawl::pageLoaded, [&] { loaded = now(); });
    QObject::connect(&crawl, &LinkCrawl::documentRead, [&] { read = now(); });
    QObject::connect(&crawl, &LinkCrawl::stepStarted, [&] {
        stepStart = now();
        // The pause is written into the step before this one, so it stays 0 for a step that no
        // other follows.
        if (lastEnd >= 0)
            steps.back().pause = stepStart - lastEnd;
    });
    // For example, a step that starts at 1000 with its page read at 1200 waited 200 and worked
    // from 1200. A page read at 900, during the pause, waited 0 and worked from 1000.
    QObject::connect(&crawl, &LinkCrawl::stepFinished, [&] {
        const double end = now();
        // A page loaded during the pause was read before its step began.
        steps.push_back({loaded - loadStart, read - loaded, end - std::max(read, stepStart),
                         std::max(0.0, read - stepStart), 0});
        lastEnd = end;
        // --trace takes one more /proc walk on the GUI thread after each step. It prints the entry
        // before crawl.CrawlCursor() in CollectedList with the per-process breakdown.
        if (trace) {
            const TreeMemory sample = treeMemory(self);
            std::printf("step %d %s: PSS %ld MiB (%s)\n", int(steps.size()),
                        qPrintable(crawl.CollectedList().value(crawl.CrawlCursor() - 1)),
                        sample.pssKib / 1024, qPrintable(sample.parts.join(u", ")));
        }
    });

    // The start address goes into Edit1, and clicking Button3 begins the walk.
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(server.url(start));
    QElapsedTimer walk;
    walk.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    // The walk counts as done once any message box has been recorded. The wait is limited to one
    // hour, and hitting that limit leaves done false.
    const bool done = runEventLoopUntil([&] { return !boxes.shown.isEmpty(); }, 3600 * 1000);
    const double seconds = walk.nsecsElapsed() / 1e9;
    // The sampler is stopped before its results are read, since its thread writes them without the
    // reader locking.
    sampler.stop();
    const TreeMemory last = treeMemory(self);
    const TreeMemory& peak = sampler.peak();
    const int collected = int(crawl.CollectedList().size());

    std::vector<double> load, reading, work, waited, pause;
    for (const StepTimes& step : steps) {
        load.push_back(step.load);
        reading.push_back(step.read);
        work.push_back(step.work);
        waited.push_back(step.waited);
        // Only positive pauses are kept, so steps that no other step followed do not pull the
        // figures down.
        if (step.pause > 0)
            pause.push_back(step.pause);
    }
    // " (EXPECTED n)" appears only when a count is expected and differs from the one collected.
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
                "%.0f MiB at %s (RSS sum %.0f MiB, %d processes); at the end PSS %.0f MiB\n",
                idle.pssKib / 1024.0, peak.pssKib / 1024.0, qPrintable(sampler.peakPage()),
                peak.rssKib / 1024.0, peak.processes, last.pssKib / 1024.0);
    std::printf("at the peak, PSS MiB by process: %s\n", qPrintable(peak.parts.join(u", ")));
    // Whether memory climbs across pages: each quarter of the walk against the others.
    std::printf("PSS by quarter of the walk, mean / max MiB:");
    std::vector<double> programMeans;
    for (int quarter = 0; quarter < 4; ++quarter) {
        std::vector<double> total, program;
        for (const MemorySampler::Sample& sample : sampler.samples()) {
            // A sample's quarter is its step times 4 over the number of steps. With 200 steps,
            // step 150 gives 600 / 200 = 3, the last quarter. A sample taken at step 200, after
            // the last step finished, falls in none.
            if (!steps.empty() && sample.step * 4 / int(steps.size()) == quarter) {
                total.push_back(sample.pssKib / 1024.0);
                program.push_back(sample.programPssKib / 1024.0);
            }
        }
        std::printf(" %.0f / %.0f%s", mean(total),
                    total.empty() ? 0.0 : *std::max_element(total.begin(), total.end()),
                    quarter < 3 ? "," : "");
        programMeans.push_back(mean(program));
    }
    // The loop runs exactly four times, so four means are always there to print.
    std::printf("; the program's own process, mean: %.0f, %.0f, %.0f, %.0f\n", programMeans[0],
                programMeans[1], programMeans[2], programMeans[3]);
    // A page that is huge on its own shows here.
    std::vector<std::pair<long, QString>> pagePeaks;
    // The hash is copied into pairs of peak PSS and page. Sorting through reverse iterators puts
    // the highest peak first, with ties in descending order of page.
    for (auto page = sampler.pagePeaks().begin(); page != sampler.pagePeaks().end(); ++page)
        pagePeaks.emplace_back(page.value(), page.key());
    std::sort(pagePeaks.rbegin(), pagePeaks.rend());
    std::printf("pages with the highest PSS while in the browser, MiB:");
    for (size_t i = 0; i < std::min<size_t>(5, pagePeaks.size()); ++i)
        std::printf(" %s %ld%s", qPrintable(pagePeaks[i].second), pagePeaks[i].first / 1024,
                    i + 1 < std::min<size_t>(5, pagePeaks.size()) ? "," : "\n");
    // The targets are printed for comparison only. The exit status below does not depend on them.
    std::printf("target: peak PSS <= 350 MiB, >= 1.8 pages/s%s\n",
                done ? "" : " -- THE WALK DID NOT END");
    // The run succeeds only when the walk ended and, if a count was expected, exactly that many
    // links were collected.
    return done && (expected < 0 || collected == expected) ? 0 : 1;
}
