// Resident memory of the window before and after the collector's browser exists: the program
// offscreen, then one press of "开始抓取" on a local page. The browser's helper processes
// (QtWebEngineProcess) are counted with the program.
#include "gui/TForm1.h"
#include "support/LocalSite.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long residentKib(qint64 pid)
{
    for (const QByteArray& line : procFile(pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

qint64 parentOf(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

// The process and all its descendants.
long treeResidentKib(qint64 root)
{
    long total = residentKib(root);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == root)
            continue;
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == root) {
                total += residentKib(pid);
                break;
            }
        }
    }
    return total;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    LocalSite site;
    site.listen();
    site.addHtml(QStringLiteral("/"), "<a href=\"/a\">a</a><a href=\"/b\">b</a>");
    QTemporaryDir dir;
    RecordingMessageBoxes boxes;
    WindowOptions options;
    options.appDir = dir.path() + u'/';
    options.boxes = &boxes;
    options.startupChain = false;
    TForm1 window(options);
    window.show();
    runEventLoopUntil([] { return false; }, 2000);
    const qint64 self = QCoreApplication::applicationPid();
    const long idle = treeResidentKib(self);

    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(site.url(QStringLiteral("/")));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    runEventLoopUntil([&] { return window.crawl().CollectedList().size() == 2; }, 30000);
    window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    runEventLoopUntil([] { return false; }, 3000);
    const long withBrowser = treeResidentKib(self);
    std::printf("window idle: %.1f MiB; with the browser after one page: %.1f MiB "
                "(program and its helper processes)\n",
                idle / 1024.0, withBrowser / 1024.0);
    return 0;
}
