// Time and memory of one request against peers that never finish, never stop or send too
// much: each case runs in a fresh process and reports how long the request took, how much the
// process's peak resident memory grew over its idle size, and how much the peer got to send.
// Targets: every case ends (at its limit), and no case grows the peak by more than 64 MiB.
#include "ProcessStatus.h"
#include "core/HttpClient.h"
#include "support/HostilePeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int ShortLimitMs = 5000; // the overall limit of the slow cases (60 s in the program)

struct Case
{
    const char* name;
    HostilePeer::Script script;
    HttpSettings settings;
    bool download = false; // GET into a sink, as the release download does
};

QList<Case> cases()
{
    HttpSettings push;
    push.userAgent = "curl/7.12.1";
    push.contentType = "text/plain";
    push.connectTimeoutMs = 6000;
    push.readTimeoutMs = 6000;
    push.totalTimeoutMs = ShortLimitMs;
    HttpSettings release;
    release.connectTimeoutMs = 15000;
    release.readTimeoutMs = 30000;
    release.maxBodyBytes = qint64(1) << 30;
    release.lowSpeedBytesPerSecond = 1024;
    release.lowSpeedSeconds = 5;

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    const HostilePeer::Script trickle = HostilePeer::trickling(head, "x", 700);
    const QByteArray continued = "HTTP/1.1 100 Continue\r\n\r\n";
    const HostilePeer::Script interim =
        HostilePeer::trickling({}, continued, 500, int(continued.size()));
    HostilePeer::Script headers;
    headers.head = "HTTP/1.1 200 OK\r\n";
    headers.repeat = "X-Filler: " + QByteArray(100, 'h') + "\r\n";
    HostilePeer::Script chunked;
    chunked.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    chunked.repeat = "1000\r\n" + QByteArray(4096, 'c') + "\r\n";
    const HostilePeer::Script slowRelease = HostilePeer::trickling(head, "x", 200, 100);
    return {
        {"push, 1 byte every 700 ms", trickle, push},
        {"push, 100 Continue every 500 ms", interim, push},
        {"push, endless headers", headers, push},
        {"push, endless chunked body", chunked, push},
        {"push, Content-Length INT64_MAX",
         HostilePeer::endlessBody("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n"),
         push},
        {"push, 500 with a 512 MiB body",
         HostilePeer::endlessBody(
             "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 536870912\r\n\r\n", 536870912),
         push},
        {"release, endless body to the 1 GiB cap",
         HostilePeer::endlessBody("HTTP/1.1 200 OK\r\n\r\n"), release, true},
        {"release, 500 bytes/s (low-speed limit 5 s)", slowRelease, release, true},
    };
}

// Child process: one case; prints "<ms> <peak growth KiB> <bytes the peer sent> <error>".
int runCase(int index)
{
    const Case test = cases().at(index);
    HostilePeer peer;
    peer.listen();
    peer.setScript(test.script);
    HttpClient client(test.settings);
    qint64 sunk = 0;
    client.setBodySink([&sunk](QByteArrayView bytes) {
        sunk += bytes.size();
        return true;
    });
    QSignalSpy finished(&client, &HttpClient::finished);
    const long idle = processStatusKib("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    if (test.download)
        client.Get(peer.url(QStringLiteral("/release")));
    else
        client.Post(peer.url(), "https://www.example.com/1.html");
    finished.wait(600000);
    const qint64 ms = clock.elapsed();
    const auto result = finished.value(0).value(0).value<HttpResult>();
    std::printf("%lld %ld %lld %s\n", static_cast<long long>(ms), processStatusKib("VmHWM:") - idle,
                static_cast<long long>(peer.bytesSent()), qPrintable(result.errorText));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    qRegisterMetaType<HttpResult>();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == u"--case")
        return runCase(arguments.at(2).toInt());
    std::printf("One request against a hostile peer on loopback (overall limit of the slow push "
                "cases: %d ms):\n",
                ShortLimitMs);
    const QList<Case> all = cases();
    for (int i = 0; i < all.size(); ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"), QString::number(i)});
        child.waitForFinished(600000);
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        const double peakMib = parts.value(1).toDouble() / 1024;
        std::printf("  %-42s %7.0f ms  peak +%5.1f MiB  peer sent %8.1f MiB  %s  (%s)\n",
                    all.at(i).name, parts.value(0).toDouble(), peakMib,
                    parts.value(2).toDouble() / (1 << 20), peakMib <= 64 ? "ok" : "OVER 64 MiB",
                    parts.mid(3).join(' ').constData());
    }
    return 0;
}
