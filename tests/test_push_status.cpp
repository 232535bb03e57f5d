/*
 * Checks what PushStatus reads per interface line and what the push program's status and history
 * commands print. The inputs are built the way a run would leave them: an interface file written
 * with TextFile, history batches written through PushHistory with a clock pinned to each batch's
 * time, and a quota through QuotaBook. In-process tests pass the fixed now() to every reader and
 * writer, so day boundaries are exact. Tests that start the program as a child process record at
 * the current wall-clock time instead, matching the clock the child runs on. runProgram captures
 * the child's output and error text for the checks.
 */
#include "core/TextFile.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/InterfaceTable.h"
#include "push/run/PushStatus.h"
#include "push/sources/UrlList.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// What was pushed, per interface line, as the statistics and `quillory-push status` show it:
// from a real history, quota file and interface file.
class TestPushStatus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void figures_countEachEngineDay();
    void quotaAndLastRun_perLine();
    void waiting_leavesOutWhatWasAccepted_data();
    void waiting_leavesOutWhatWasAccepted();
    void linesAsARunReadsThem();
    void noHistory_readsEmptyAndCreatesNone();
    void acceptancesOf_everyTimeNewestFirst();
    void statusCommand_json_hasTheDocumentedFields();
    void statusCommand_text_and_history();
    void statusCommand_errors_data();
    void statusCommand_errors();

private:
    // A fixed instant at 02:00 UTC, handed to readers and writers as their clock.
    static QDateTime now() { return QDateTime(QDate(2026, 12, 14), QTime(2, 0), Qt::UTC); }
    void writeInterfaces(const QStringList& lines) const;
    void record(const QString& key, const QDateTime& when, const QStringList& urls) const;
    // Ends with a slash so that file names can be appended directly.
    QString dir() const { return m_dir->path() + u'/'; }
    // quillory-push with these arguments on the folder: the exit status; stdout in m_out.
    int runProgram(const QStringList& arguments);

    // A fresh temporary folder for each test, made in init.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_out;
    QByteArray m_err;
};

namespace {

const QString BaiduLine =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://www.example.com&token=SeCrEtToKeN");
// Bing's day ends at midnight UTC, Baidu's at midnight in Beijing.
const QString BingLine = QStringLiteral("https://ssl.bing.com/webmaster/api.svc/json/"
                                        "SubmitUrlbatch?apikey=BiNgKeY1234&siteUrl="
                                        "https://www.example.com");
// The engine key the Baidu line maps to: its site followed by '|'. The Bing line's key is taken
// from the reader instead.
const QString BaiduKey = QStringLiteral("https://www.example.com|");

// count numbered URLs starting at from; for example, urls(3, 2) gives URLs 3 and 4.
QStringList urls(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QStringLiteral("https://www.example.com/%1.html").arg(i);
    return list;
}

} // namespace

void TestPushStatus::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestPushStatus::writeInterfaces(const QStringList& lines) const
{
    TextFile::writeLines(dir() + QString::fromUtf16(InterfaceSelector::FileName), lines);
}

void TestPushStatus::record(const QString& key, const QDateTime& when,
                            const QStringList& list) const
{
    // Each call opens the history with a clock pinned at when and records one batch, so the batch
    // carries that time.
    PushHistory history(dir(), [when] { return when; });
    std::vector<QByteArray> utf8;
    for (const QString& url : list)
        utf8.push_back(url.toUtf8());
    QVERIFY(history.recordAccepted(key, {utf8.begin(), utf8.end()}));
}

int TestPushStatus::runProgram(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM), arguments);
    // Returns -1 both when the program does not end within 60 s and when it crashes, so neither
    // can pass for an exit status.
    if (!process.waitForFinished(60000))
        return -1;
    m_out = process.readAllStandardOutput();
    m_err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Today is the engine's: 20:00 UTC yesterday is today in Beijing, yesterday in UTC.
void TestPushStatus::figures_countEachEngineDay()
{
    // The Bing line's engine key is only known after a first read.
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt"), BingLine + QStringLiteral("|b.txt")});
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    QVERIFY(reader.read({}));
    const QString bingKey = reader.interfaces().at(1).engineKey;
    // The same five batches go to both engines: 3 URLs at now minus 6 hours, 2 a minute ago, 4
    // five days ago, 10 twenty days ago, and 100 forty days ago.
    for (const QString& key : {BaiduKey, bingKey}) {
        record(key, now().addSecs(-6 * 3600), urls(0, 3)); // 20:00 UTC yesterday
        record(key, now().addSecs(-60), urls(3, 2));
        record(key, now().addDays(-5), urls(5, 4));
        record(key, now().addDays(-20), urls(9, 10));
        record(key, now().addDays(-40), urls(19, 100)); // beyond 30 days
    }
    PushStatus::Options options;
    options.days = 90;
    QVERIFY(reader.read(options));
    QCOMPARE(reader.interfaces().size(), std::size_t(2));
    const InterfaceStatus& baidu = reader.interfaces().at(0);
    const InterfaceStatus& bing = reader.interfaces().at(1);
    QCOMPARE(baidu.today, QDate(2026, 12, 14));
    QCOMPARE(bing.today, QDate(2026, 12, 14));
    // Baidu's today holds 3 + 2 = 5, because 20:00 UTC is already 04:00 of now's own day at UTC+8.
    // Bing's today holds only the 2.
    QCOMPARE(baidu.acceptedToday, 5);
    QCOMPARE(bing.acceptedToday, 2);
    // Seven days give 3 + 2 + 4 = 9 for both engines; thirty days give 9 + 10 = 19, with the 100
    // lying beyond.
    QCOMPARE(baidu.acceptedLast7Days, 9);
    QCOMPARE(bing.acceptedLast7Days, 9);
    QCOMPARE(baidu.acceptedLast30Days, 19);
    QCOMPARE(bing.acceptedLast30Days, 19);
    // With days = 90, the per-day list has 90 entries, and the last, index 89, is today. The
    // 40-day batch lands at 89 - 40 = 49.
    QCOMPARE(baidu.acceptedPerDay.size(), std::size_t(90));
    QCOMPARE(baidu.dayOf(89), QDate(2026, 12, 14));
    QCOMPARE(baidu.acceptedPerDay.at(89 - 40), 100);
    // Bing's 3 fall on its yesterday, index 88. Its 90 days sum to 3 + 2 + 4 + 10 + 100 = 119.
    QCOMPARE(bing.acceptedPerDay.at(88), 3);
    QCOMPARE(std::accumulate(bing.acceptedPerDay.begin(), bing.acceptedPerDay.end(), qint64(0)),
             119);
    // The secrets never leave the line.
    QVERIFY(!baidu.pushUrl.contains(QStringLiteral("SeCrEtToKeN")));
    QVERIFY(!bing.pushUrl.contains(QStringLiteral("BiNgKeY1234")));
}

void TestPushStatus::quotaAndLastRun_perLine()
{
    // Three lines: the plain Baidu line, a Baidu line with type=daily, and an IndexNow line.
    writeInterfaces(
        {BaiduLine + QStringLiteral("|a.txt"), BaiduLine + QStringLiteral("&type=daily|d.txt"),
         QStringLiteral("https://api.indexnow.org/indexnow?key=0123456789abcdef|c.txt")});
    record(BaiduKey, now().addSecs(-60), urls(0, 20));
    QuotaBook quota(dir(), &TestPushStatus::now);
    // The remaining quota learned for the Baidu key today.
    QVERIFY(quota.learned(BaiduKey, 2980));
    {
        PushHistory history(dir(), &TestPushStatus::now);
        // The run end is stored under the name made from the line's push URL and list, so only the
        // first line finds it.
        QVERIFY(history.recordRunEnd(
            InterfaceSelector::recordName({BaiduLine, QStringLiteral("a.txt")}),
            PushHistory::RunOutcome::Misconfigured, QStringLiteral("token is not valid")));
    }
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    QVERIFY(reader.read({}));
    const auto& lines = reader.interfaces();
    QCOMPARE(lines.size(), std::size_t(3));
    // The remaining 2980 comes from the quota book; the daily quota of 3000 is reported beside it.
    QCOMPARE(lines.at(0).remainingQuota, std::optional<qint64>(2980));
    QCOMPARE(lines.at(0).dailyQuota, std::optional<qint64>(3000));
    QVERIFY(lines.at(0).lastRun);
    QCOMPARE(lines.at(0).lastRun->outcome, PushHistory::RunOutcome::Misconfigured);
    QCOMPARE(lines.at(0).lastRun->detail, QStringLiteral("token is not valid"));
    QCOMPARE(lines.at(0).lastRun->endedAt, now().toSecsSinceEpoch());
    // Baidu's fast submission has a quota of its own, not known yet today.
    QVERIFY(lines.at(1).hasDailyQuota);
    QVERIFY(!lines.at(1).remainingQuota);
    QVERIFY(!lines.at(1).lastRun);
    // The IndexNow line has no daily quota at all.
    QVERIFY(!lines.at(2).hasDailyQuota);
    QVERIFY(!lines.at(2).remainingQuota);

    const QJsonObject json = PushStatus::toJson(lines.at(0));
    QCOMPARE(json.value(QStringLiteral("remaining_quota")).toInteger(), 2980);
    QCOMPARE(json.value(QStringLiteral("last_run"))[QStringLiteral("outcome")].toString(),
             QStringLiteral("misconfigured"));
    // A quota that is not known is written as JSON null, not left out.
    QVERIFY(PushStatus::toJson(lines.at(2)).value(QStringLiteral("remaining_quota")).isNull());
}

void TestPushStatus::waiting_leavesOutWhatWasAccepted_data()
{
    QTest::addColumn<int>("skipDays");
    QTest::addColumn<qint64>("waiting");
    // 10 URLs: 3 accepted 2 days ago, 2 accepted 50 days ago, 5 never.
    QTest::newRow("not accepted as far as known") << 0 << qint64(5);
    // With 0, all 5 URLs ever accepted are excluded, leaving 5. With 7, only the 3 from 2 days ago
    // are excluded, leaving 7. With 60, both batches are covered, leaving 5.
    QTest::newRow("not accepted within 7 days") << 7 << qint64(7);
    QTest::newRow("not accepted within 60 days") << 60 << qint64(5);
}

void TestPushStatus::waiting_leavesOutWhatWasAccepted()
{
    QFETCH(int, skipDays);
    QFETCH(qint64, waiting);
    const QString sitemap = QStringLiteral("https://www.example.com/sitemap.xml");
    const QString indexNow =
        QStringLiteral("https://api.indexnow.org/indexnow?key=0123456789abcdef");
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt"), BaiduLine + u'|' + sitemap,
                     indexNow + u'|' + sitemap, BaiduLine + QStringLiteral("|missing.txt")});
    // Ten URLs and a trailing empty line; the empty line is not counted as waiting.
    TextFile::writeLines(dir() + QStringLiteral("a.txt"), urls(0, 10) + QStringList{QString()});
    record(BaiduKey, now().addDays(-2), urls(0, 3));
    record(BaiduKey, now().addDays(-50), urls(3, 2));
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    // A first read only to learn the IndexNow line's engine key, which is needed to name its
    // snapshot.
    QVERIFY(reader.read({}));
    const QString indexNowKey = reader.interfaces().at(2).engineKey;
    // What the sitemap gave when its list last went through (kept for the deletions).
    {
        PushHistory history(dir(), &TestPushStatus::now);
        // snapshotName ties the sitemap's last list to this engine key and line, so the line's
        // waiting count can be worked out from what is stored.
        QVERIFY(
            history.keepSnapshot(InterfaceSelector::snapshotName(indexNowKey, {indexNow, sitemap}),
                                 UrlList::fromUtf8Text(urls(0, 10).join(u'\n').toUtf8())));
    }
    record(indexNowKey, now().addDays(-2), urls(0, 3));
    record(indexNowKey, now().addDays(-50), urls(3, 2));

    PushStatus::Options options;
    options.skipAcceptedDays = skipDays;
    // Read again, now with the snapshot and the batches in place.
    QVERIFY(reader.read(options));
    const auto& lines = reader.interfaces();
    QCOMPARE(lines.at(0).waiting, std::optional<qint64>(waiting));
    QVERIFY(!lines.at(1).waiting); // never read through: unknown without the network
    // The same count as the a.txt line, because the snapshot holds the same 10 URLs and the
    // batches were recorded under this line's key.
    QCOMPARE(lines.at(2).waiting, std::optional<qint64>(waiting));
    QVERIFY(!lines.at(3).waiting); // the list cannot be read
}

// Empty lines and the sample's placeholder lines are skipped; a line without a list ends
// what a run reads, and so what is shown.
void TestPushStatus::linesAsARunReadsThem()
{
    writeInterfaces(
        {QString::fromUtf8(InterfaceSelector::SampleInterfaceLine),
         BaiduLine + QStringLiteral("|a.txt"), QString(), BingLine + QStringLiteral("|b.txt"),
         QStringLiteral("https://no.list.example/"), BaiduLine + QStringLiteral("|c.txt")});
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    QVERIFY(reader.read({}));
    // Of the six lines only the a.txt and b.txt lines are shown; the c.txt line after the
    // list-less one is not.
    QCOMPARE(reader.interfaces().size(), std::size_t(2));
    QCOMPARE(reader.interfaces().at(0).line, 1);
    QCOMPARE(reader.interfaces().at(1).list, QStringLiteral("b.txt"));
}

void TestPushStatus::noHistory_readsEmptyAndCreatesNone()
{
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt")});
    TextFile::writeLines(dir() + QStringLiteral("a.txt"), urls(0, 4));
    // Reading when neither a history nor a quota file exists.
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    QVERIFY(reader.read({}));
    QCOMPARE(reader.interfaces().at(0).acceptedLast30Days, 0);
    // With no history, all 4 URLs of a.txt are waiting.
    QCOMPARE(reader.interfaces().at(0).waiting, std::optional<qint64>(4));
    QVERIFY(reader.acceptancesOf(urls(0, 1).first()).empty());
    // Reading must not create either file.
    QVERIFY(!QFileInfo::exists(dir() + QString::fromLatin1(PushHistory::FileName)));
    QVERIFY(!QFileInfo::exists(dir() + QString::fromLatin1(QuotaBook::FileName)));
}

void TestPushStatus::acceptancesOf_everyTimeNewestFirst()
{
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt")});
    const QString url = urls(7, 1).first();
    // URL 7 is in the Baidu batch from 3 days ago (URLs 0 to 9) and the IndexNow batch from 1 day
    // ago (URLs 5 to 9). It is not in the batch of URLs 20 to 29.
    record(BaiduKey, now().addDays(-3), urls(0, 10));
    record(QStringLiteral("indexnow|api.indexnow.org"), now().addDays(-1), urls(5, 5));
    record(BaiduKey, now().addDays(-2), urls(20, 10)); // not it
    PushStatus reader(dir(), {}, &TestPushStatus::now);
    QVERIFY(reader.read({}));
    // The URL is asked for with a space before it and a line end after it, and is still found.
    const std::vector<PushHistory::Acceptance> found = reader.acceptancesOf(u' ' + url + u'\n');
    QCOMPARE(found.size(), std::size_t(2));
    // Newest first: the acceptance from 1 day ago comes before the one from 3 days ago.
    QCOMPARE(found.at(0).key, QStringLiteral("indexnow|api.indexnow.org"));
    QCOMPARE(found.at(0).acceptedAt, now().addDays(-1).toSecsSinceEpoch());
    QCOMPARE(found.at(1).key, BaiduKey);
    QVERIFY(reader.acceptancesOf(QStringLiteral("https://www.example.com/other")).empty());
}

// Every object carries the documented fields with their types, whatever the line.
void TestPushStatus::statusCommand_json_hasTheDocumentedFields()
{
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt"), BingLine + QStringLiteral("|b.txt")});
    TextFile::writeLines(dir() + QStringLiteral("a.txt"), urls(0, 4));
    // Recorded at the wall-clock time, matching the clock the child program runs on, so it counts
    // as today.
    record(BaiduKey, QDateTime::currentDateTimeUtc(), urls(0, 3));
    {
        // Opened without a fixed clock, so the run end also gets the current time.
        PushHistory history(dir());
        QVERIFY(history.recordRunEnd(
            InterfaceSelector::recordName({BaiduLine, QStringLiteral("a.txt")}),
            PushHistory::RunOutcome::OverQuota));
    }
    QCOMPARE(runProgram({QStringLiteral("status"), QStringLiteral("--dir"), dir(),
                         QStringLiteral("--json")}),
             0);
    // One JSON object per line of output, one for each interface line.
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QStringList numbers{"line", "accepted_today", "accepted_7_days", "accepted_30_days"};
    const QStringList texts{"push_url", "list", "engine_key", "quota_day"};
    const QStringList numbersOrNull{"remaining_quota", "waiting"};
    QList<QJsonObject> objects;
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (const QString& field : numbers)
            QVERIFY2(object.value(field).isDouble(), qPrintable(field));
        for (const QString& field : texts)
            QVERIFY2(object.value(field).isString(), qPrintable(field));
        for (const QString& field : numbersOrNull)
            QVERIFY2(object.value(field).isDouble() || object.value(field).isNull(),
                     qPrintable(field));
        QVERIFY(object.value(QStringLiteral("has_daily_quota")).isBool());
        const QJsonValue lastRun = object.value(QStringLiteral("last_run"));
        QVERIFY(lastRun.isNull() || lastRun.isObject());
        // 4 numbers, 4 texts, 2 nullable numbers, has_daily_quota and last_run make 12 fields, and
        // no others are allowed.
        QCOMPARE(object.size(), numbers.size() + texts.size() + numbersOrNull.size() + 2);
        objects << object;
    }
    QVERIFY(!m_out.contains("SeCrEtToKeN") && !m_out.contains("BiNgKeY1234"));
    QCOMPARE(objects.at(0).value(QStringLiteral("accepted_today")).toInt(), 3);
    // a.txt has 4 URLs, of which 3 were accepted, leaving 1 waiting.
    QCOMPARE(objects.at(0).value(QStringLiteral("waiting")).toInt(), 1);
    const QJsonObject lastRun = objects.at(0).value(QStringLiteral("last_run")).toObject();
    QCOMPARE(lastRun.value(QStringLiteral("outcome")).toString(), QStringLiteral("over-quota"));
    // ended_at is given as ISO 8601 text, not as epoch seconds.
    QVERIFY(QDateTime::fromString(lastRun.value(QStringLiteral("ended_at")).toString(), Qt::ISODate)
                .isValid());
    QVERIFY(objects.at(1).value(QStringLiteral("last_run")).isNull());
    QVERIFY(objects.at(1).value(QStringLiteral("waiting")).isNull()); // b.txt does not exist
}

void TestPushStatus::statusCommand_text_and_history()
{
    writeInterfaces({BaiduLine + QStringLiteral("|a.txt")});
    const QString url = urls(1, 1).first();
    // Accepted yesterday by the wall clock, so 0 today and 3 within both 7 and 30 days.
    record(BaiduKey, QDateTime::currentDateTimeUtc().addDays(-1), urls(0, 3));
    QCOMPARE(runProgram({QStringLiteral("status"), QStringLiteral("-d"), dir()}), 0);
    QVERIFY2(m_out.contains("accepted today 0, last 7 days 3, last 30 days 3"), m_out);
    QVERIFY(m_out.contains("last run: none recorded"));
    QVERIFY(!m_out.contains("SeCrEtToKeN"));

    // The history command takes the URL after the command word; -d and --dir name the folder,
    // placed either before or after it.
    QCOMPARE(runProgram({QStringLiteral("history"), url, QStringLiteral("-d"), dir()}), 0);
    QVERIFY2(m_out.contains(BaiduKey.toUtf8()), m_out);
    // The push URL is shown with the token's value left out.
    QVERIFY(m_out.contains("http://data.zz.baidu.com/urls?site=https://www.example.com&token="));
    QCOMPARE(runProgram({QStringLiteral("--dir"), dir(), QStringLiteral("history"), url,
                         QStringLiteral("--json")}),
             0);
    const QJsonObject object = QJsonDocument::fromJson(m_out).object();
    QCOMPARE(object.value(QStringLiteral("url")).toString(), url);
    QCOMPARE(object.value(QStringLiteral("engine_key")).toString(), BaiduKey);
    QCOMPARE(object.value(QStringLiteral("push_urls")).toArray().size(), 1);
    QVERIFY(
        QDateTime::fromString(object.value(QStringLiteral("accepted_at")).toString(), Qt::ISODate)
            .isValid());
    QCOMPARE(runProgram({QStringLiteral("history"), QStringLiteral("https://elsewhere.example/"),
                         QStringLiteral("-d"), dir()}),
             0);
    // A URL with no acceptance still exits 0 and says so on the first line.
    QVERIFY(m_out.startsWith("never accepted: https://elsewhere.example/"));
    // Looking changes nothing: no run end, no quota file.
    QVERIFY(!QFileInfo::exists(dir() + QString::fromLatin1(QuotaBook::FileName)));
}

void TestPushStatus::statusCommand_errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withInterfaces");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("says");

    // Exit 3 when the interface file cannot be read; usage errors exit 2.
    QTest::newRow("no interface file")
        << QStringList{"status"} << false << 3 << QByteArray("cannot be read");
    QTest::newRow("history without URL")
        << QStringList{"history"} << true << 2 << QByteArray("give one URL");
    QTest::newRow("status with a word more")
        << QStringList{"status", "x"} << true << 2 << QByteArray("no other argument");
    QTest::newRow("bad days") << QStringList{"status", "--skip-accepted-days", "x"} << true << 2
                              << QByteArray("--skip-accepted-days: \"x\"");
    QTest::newRow("unknown option")
        << QStringList{"status", "--colour"} << true << 2 << QByteArray("colour");
}

void TestPushStatus::statusCommand_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withInterfaces);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, says);
    if (withInterfaces)
        writeInterfaces({BaiduLine + QStringLiteral("|a.txt")});
    // --dir is appended after the row's arguments, so it also follows the extra word or unknown
    // option.
    QCOMPARE(runProgram(arguments + QStringList{QStringLiteral("--dir"), dir()}), exitStatus);
    QVERIFY2(m_err.contains(says), m_err);
    // Errors go to stderr only, and stdout stays empty.
    QVERIFY(m_out.isEmpty());
}

QTEST_GUILESS_MAIN(TestPushStatus)
#include "test_push_status.moc"
