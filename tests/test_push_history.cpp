/*
 * Exercises the push history through a real history file in the fixture's folder and a local peer
 * that answers push requests as told. Most cases either push through a BatchStep with pushOnce or
 * call recordAccepted directly, then ask acceptedWithin, lastAcceptedWithin or
 * withoutAcceptedWithin what is remembered. One case kills the push program mid-run, one opens a
 * file in the older layout, and one checks run ends. Time is not the wall clock: init gives the
 * history a clock that returns m_now, so a test moves days forward by assigning to m_now between
 * calls.
 */
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"
#include "push/sources/HashBuckets.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"
#include "support/PushEnginePeer.h"
#include "support/PushFixture.h"
#include "support/RecordingRun.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <csignal>

// QTest data columns and QFETCH need these types registered with the meta-type system. Without the
// declarations, addColumn<PeerAnswer> and addColumn<RunOutcome> would not compile.
Q_DECLARE_METATYPE(PeerAnswer)
Q_DECLARE_METATYPE(PushHistory::RunOutcome)

namespace {

// urls(n) yields n numbered page URLs from 0 to n-1, so urls(5) extends urls(3) by exactly two new
// URLs at its end.
const auto urls = &PushFixture::numberedUrls;

} // namespace

// The push history: what is recorded, what a later list leaves out, and a killed run.
class TestPushHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recorded_data();
    void recorded();
    void repush_withinAndAfterDays_data();
    void repush_withinAndAfterDays();
    void killedRun_recordsExactlyTheAnsweredBatches();
    void lastAcceptedWithin_theLatestAcceptance();
    void withoutAcceptedWithin_sameWhicheverSideIsLarger_data();
    void withoutAcceptedWithin_sameWhicheverSideIsLarger();
    void forgetOlderThan_keepsTheRecentDays();
    void earlierFile_readAndWrittenOn();
    void runEnd_theLastPerLine_data();
    void runEnd_theLastPerLine();

private:
    void pushOnce(const QStringList& list, const PeerAnswer& answer);

    std::unique_ptr<PushFixture> m_fixture;
    std::unique_ptr<PushEnginePeer> m_peer;
    // The instant the history's clock returns; tests move it forward to age what was recorded
    // earlier.
    QDateTime m_now;
    std::unique_ptr<PushHistory> m_history;
    // Engine key for the peer's push URL. A step records its acceptances under this key, so every
    // lookup must use it too.
    QString m_key;
};

void TestPushHistory::init()
{
    m_fixture = std::make_unique<PushFixture>();
    m_peer = std::make_unique<PushEnginePeer>();
    QVERIFY(m_peer->listen());
    m_now = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);
    // The lambda reads m_now at each call, so later assignments to m_now are seen without
    // reopening the history.
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path(), [this] { return m_now; });
    QVERIFY(m_history->isUsable());
    // The batch step records accepted URLs through this pointer, so it must be set before pushOnce
    // runs a step.
    m_fixture->context.history = m_history.get();
    m_key = PushEngines::forPushUrl(m_peer->pushUrl(QStringLiteral("urls")))->key();
}

void TestPushHistory::cleanup()
{
    // Closed first: the history works in the fixture's folder and is released before the fixture
    // that owns that folder goes.
    m_history.reset();
    m_peer.reset();
    m_fixture.reset();
}

void TestPushHistory::pushOnce(const QStringList& list, const PeerAnswer& answer)
{
    // A fresh selector for each push, set to the single interface line with the given list, so
    // each call sends that list once.
    InterfaceSelector selector(m_fixture->context);
    m_fixture->chooseOnlyInterface(selector, m_peer->pushUrl(QStringLiteral("urls")), list);
    m_peer->setDefaultAnswer(answer);
    RecordingRun run;
    BatchStep step(m_fixture->context, selector, run);
    // The spy is attached before the step starts, so a stepFinished emitted during post_tijiao
    // itself is still caught.
    QSignalSpy finished(&step, &BatchStep::stepFinished);
    m_fixture->guard.run([&] { step.post_tijiao(); });
    // Waits only while the step runs. If the step already finished inside post_tijiao, a wait
    // would time out waiting for a second signal that never comes.
    if (step.isRunning())
        QVERIFY(finished.wait(10000));
}

void TestPushHistory::recorded_data()
{
    // answer is what the peer replies to the single push of three URLs; recorded is how many of
    // them the history then holds under m_key.
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<int>("recorded");
    QTest::newRow("accepted: every URL") << PeerAnswer::accepted(3, 97) << 3;
    // Three URLs are sent, and one is named under not_same_site and one under not_valid. Only the
    // one URL left unnamed is recorded.
    QTest::newRow("named as not same site or not valid: not recorded")
        << PeerAnswer::json("{\"remain\":98,\"success\":1,"
                            "\"not_same_site\":[\"https://www.example.com/0.html\"],"
                            "\"not_valid\":[\"https://www.example.com/2.html\"]}")
        << 1;
    // A 400 refusal records nothing, even though the request reached the peer.
    QTest::newRow("refused for quota: nothing")
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request") << 0;
    // A dropped connection gives no answer to judge, so no URL is taken as accepted.
    QTest::newRow("no answer: nothing") << PeerAnswer::closeConnection() << 0;
}

void TestPushHistory::recorded()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(int, recorded);
    pushOnce(urls(3), answer);
    // One day back from m_now covers the push just made, since pushOnce does not move the clock.
    QCOMPARE(m_history->acceptedWithin(m_key, 1).size(), std::size_t(recorded));
}

void TestPushHistory::repush_withinAndAfterDays_data()
{
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<int>("skipDays");
    QTest::addColumn<int>("listed");
    // Three URLs are accepted, then the list grows to five. At 3 days with skipDays 7, the first
    // three are still inside the window, leaving 2. At 8 days they have fallen out, leaving 5.
    // skipDays 0 turns the filter off, leaving 5.
    QTest::newRow("within 7 days: only the new URLs") << 3 << 7 << 2;
    QTest::newRow("after 7 days: all again") << 8 << 7 << 5;
    QTest::newRow("not asked to skip: all") << 1 << 0 << 5;
}

void TestPushHistory::repush_withinAndAfterDays()
{
    QFETCH(int, daysLater);
    QFETCH(int, skipDays);
    QFETCH(int, listed);
    pushOnce(urls(3), PeerAnswer::accepted(3, 97));
    // Ages the first push before the list is read again.
    m_now = m_now.addDays(daysLater);
    m_fixture->context.skipAcceptedDays = skipDays;
    InterfaceSelector selector(m_fixture->context);
    m_fixture->writeList(QStringLiteral("list.txt"), urls(5)); // two new URLs at its end
    m_fixture->panel.selected = 0;
    // jiekouChange rereads the list for the selected interface, dropping URLs accepted within
    // skipAcceptedDays.
    selector.jiekouChange();
    // Zong shows how many URLs are left. In every row the last of them is URL 4, so the new URLs
    // keep their places at the list's end.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Zong], QString::number(listed));
    QCOMPARE(m_fixture->context.pushList.at(listed - 1),
             QStringLiteral("https://www.example.com/4.html"));
}

// A run killed while a request is out: the batches answered before are recorded whole, the
// one still out not at all.
void TestPushHistory::killedRun_recordsExactlyTheAnsweredBatches()
{
    // Closed so that the push program in the child process holds the only open handle to the
    // history while it writes; the file is read back afresh after the kill.
    m_history.reset();
    // 4500 URLs go out in requests of 2000, 2000 and 500.
    m_fixture->writeList(QStringLiteral("list.txt"), urls(4500));
    m_fixture->writeInterfaces(
        {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|list.txt")});
    // The first two requests are answered as fully accepted. Every later one stalls, so the third
    // request stays out until the kill.
    m_peer->enqueue(PeerAnswer::accepted(2000, 90000));
    m_peer->enqueue(PeerAnswer::accepted(2000, 88000));
    m_peer->setDefaultAnswer(PeerAnswer::stall());
    QProcess run;
    run.start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
              {QStringLiteral("--dir"), m_fixture->dir.path(), QStringLiteral("--interval"),
               QStringLiteral("0")});
    // Three requests at the peer means both earlier answers came back. The kill follows at once,
    // so their batches must already be on disk by then.
    QVERIFY(QTest::qWaitFor([this] { return m_peer->requests.size() == 3; }, 20000));
    ::kill(pid_t(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished(5000));

    // Opened without a clock of its own, after the child has ended.
    PushHistory after(m_fixture->dir.path());
    const HashBuckets recorded = after.acceptedWithin(m_key, 1);
    // 2000 + 2000 from the two answered batches, and none of the stalled third batch, which starts
    // at URL 4000.
    QCOMPARE(recorded.size(), std::size_t(4000));
    const auto has = [&recorded](const char* url) { return recorded.contains(urlHash(url)); };
    QVERIFY(has("https://www.example.com/3999.html"));
    QVERIFY(!has("https://www.example.com/4000.html"));
}

// When each wanted URL was last accepted within the days asked about: the latest of several
// acceptances, in whatever order the batches were recorded, for every place a URL is wanted.
void TestPushHistory::lastAcceptedWithin_theLatestAcceptance()
{
    const QDateTime start = m_now;
    // at(d) is the epoch second of day d after start, the form lastAcceptedWithin reports.
    const auto at = [&](int days) { return start.addDays(days).toSecsSinceEpoch(); };
    // Day 0 records old and twice. Day 20 records twice again and once, plus elsewhere under
    // another key. Lookups are made at day 25.
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/old", "https://a/twice"}));
    m_now = start.addDays(20);
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/twice", "https://a/once"}));
    QVERIFY(m_history->recordAccepted(QStringLiteral("other|key"), {"https://a/elsewhere"}));
    m_now = start.addDays(25);
    const auto hashes = [](std::initializer_list<const char*> list) {
        std::vector<std::uint64_t> out;
        for (const char* url : list)
            out.push_back(urlHash(url));
        return out;
    };
    // wanted repeats twice and includes a URL never pushed and one accepted only under another
    // key. Each place gets its own answer, with 0 meaning not accepted within the window.
    const std::vector<std::uint64_t> wanted =
        hashes({"https://a/twice", "https://a/never", "https://a/once", "https://a/old",
                "https://a/twice", "https://a/elsewhere"});
    // A 30-day window reaches day 0: twice reports day 20, its later acceptance, and old reports
    // day 0.
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 30, wanted),
             (std::vector<qint64>{at(20), 0, at(20), at(0), at(20), 0}));
    // The first batch is 25 days old.
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 10, wanted),
             (std::vector<qint64>{at(20), 0, at(20), 0, at(20), 0}));
    // A window of 0 days leaves every place at 0, even the acceptance from 5 days ago.
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 0, wanted), std::vector<qint64>(6, 0));
}

// A list is filtered through a set of the history or the history streamed past the list,
// whichever is smaller: the list left is the same, in its order, repeats and empty lines kept.
void TestPushHistory::withoutAcceptedWithin_sameWhicheverSideIsLarger_data()
{
    QTest::addColumn<int>("otherAccepted");
    // Three URLs in the first batch plus one in the second make 4 hashes against 7 list lines.
    QTest::newRow("the history is smaller") << 0;
    // With 50 more, the history holds 54 hashes, outnumbering the 7 lines.
    QTest::newRow("the list is smaller") << 50;
}

void TestPushHistory::withoutAcceptedWithin_sameWhicheverSideIsLarger()
{
    QFETCH(int, otherAccepted);
    std::vector<QByteArray> accepted{"https://a/1", "https://a/3", "https://a/old"};
    for (int i = 0; i < otherAccepted; ++i)
        accepted.push_back("https://a/other" + QByteArray::number(i));
    // The batch is passed by its begin and end as a range of UTF-8 byte arrays.
    QVERIFY(m_history->recordAccepted(m_key, {accepted.begin(), accepted.end()}));
    // The first batch is now 3 days old; the next is recorded at age 0.
    m_now = m_now.addDays(3);
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/2"}));
    // This batch is under another key, so URL 4 stays in the list in both windows.
    QVERIFY(m_history->recordAccepted(QStringLiteral("other|key"), {"https://a/4"}));
    // Seven lines: the empty line and the repeated URL 4 check that blanks and repeats survive the
    // filter.
    const UrlList list = UrlList::fromUtf8Text(
        "https://a/1\nhttps://a/2\n\nhttps://a/4\nhttps://a/3\nhttps://a/4\nhttps://a/5");
    const auto lines = [](const UrlList& urls) {
        QStringList text;
        for (qsizetype i = 0; i < urls.count(); ++i)
            text << urls.at(i);
        return text;
    };
    // A 30-day window removes 1 and 3 from the first batch and 2 from the second. The blank, both
    // 4s and 5 remain, in order.
    QCOMPARE(lines(m_history->withoutAcceptedWithin(m_key, 30, list)),
             (QStringList{"", "https://a/4", "https://a/4", "https://a/5"}));
    // Within 2 days only the later batch counts.
    QCOMPARE(lines(m_history->withoutAcceptedWithin(m_key, 2, list)),
             (QStringList{"https://a/1", "", "https://a/4", "https://a/3", "https://a/4",
                          "https://a/5"}));
}

void TestPushHistory::forgetOlderThan_keepsTheRecentDays()
{
    // A day-0 batch of two URLs, then a day-60 batch of one.
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/old1", "https://a/old2"}));
    m_now = m_now.addDays(60);
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/new"}));
    m_now = m_now.addDays(40); // the first batch is 100 days old, the second 40
    // With a 90-day limit, the 100-day-old batch goes and the 40-day-old one stays.
    QVERIFY(m_history->forgetOlderThan(90));
    // A 1000-day window would still see the old batch had it been kept, so a size of 1 shows it
    // was deleted.
    const HashBuckets kept = m_history->acceptedWithin(m_key, 1000);
    QCOMPARE(kept.size(), std::size_t(1));
    QVERIFY(kept.contains(urlHash("https://a/new")));
}

// A history written by earlier versions, which also kept each URL's text in a row of its own:
// read from its batches as before, written on, and rid of the rows.
void TestPushHistory::earlierFile_readAndWrittenOn()
{
    // The history is closed and its file deleted, so the older layout can be created in its place
    // under the same name.
    m_history.reset();
    const QString path = m_fixture->dir.filePath(QLatin1String(PushHistory::FileName));
    QVERIFY(QFile::remove(path)); // the one init() made
    const qint64 twoDaysAgo = m_now.addDays(-2).toSecsSinceEpoch();
    const qint64 fortyDaysAgo = m_now.addDays(-40).toSecsSinceEpoch();
    const QString connection = QStringLiteral("earlier");
    {
        // A named connection, so this test's handle is kept apart from any default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The older layout keeps one accepted_url row per key and URL with its text, beside
        // accepted_batch and its index.
        for (const char* statement :
             {"PRAGMA journal_mode=WAL",
              "CREATE TABLE accepted_url (key TEXT NOT NULL, url TEXT NOT NULL,"
              " accepted_at INTEGER NOT NULL, PRIMARY KEY (key, url)) WITHOUT ROWID",
              "CREATE TABLE accepted_batch (key TEXT NOT NULL, accepted_at INTEGER NOT NULL,"
              " hashes BLOB NOT NULL)",
              "CREATE INDEX accepted_batch_key ON accepted_batch (key, accepted_at)"})
            QVERIFY2(query.exec(QLatin1String(statement)), statement);
        // addBatch writes a batch both ways the older layout did: a row per URL in accepted_url,
        // and one accepted_batch row whose blob holds the batch's hashes.
        const auto addBatch = [&](qint64 at, std::initializer_list<const char*> batch) {
            QByteArray hashes;
            for (const char* url : batch) {
                const std::uint64_t hash = urlHash(url);
                // Each 64-bit hash goes into the blob as its eight bytes in host byte order.
                hashes.append(reinterpret_cast<const char*>(&hash), sizeof hash);
                // INSERT OR REPLACE keeps one row per key and URL, so a URL in two batches keeps
                // the later time.
                query.prepare(
                    QStringLiteral("INSERT OR REPLACE INTO accepted_url VALUES (?, ?, ?)"));
                query.addBindValue(m_key);
                query.addBindValue(QString::fromLatin1(url));
                query.addBindValue(at);
                if (!query.exec())
                    return false;
            }
            query.prepare(QStringLiteral("INSERT INTO accepted_batch VALUES (?, ?, ?)"));
            query.addBindValue(m_key);
            query.addBindValue(at);
            query.addBindValue(hashes);
            return query.exec();
        };
        // both is in the 40-day and the 2-day batch; old and new are each in only one.
        QVERIFY(addBatch(fortyDaysAgo, {"https://a/old", "https://a/both"}));
        QVERIFY(addBatch(twoDaysAgo, {"https://a/new", "https://a/both"}));
    }
    // removeDatabase comes after the block, once the QSqlDatabase and QSqlQuery holding the
    // connection are gone. Qt warns if a connection is removed while still in use.
    QSqlDatabase::removeDatabase(connection);

    // Opening the older file must succeed; errorText is printed if it does not.
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path(), [this] { return m_now; });
    QVERIFY2(m_history->isUsable(), qPrintable(m_history->errorText()));
    std::vector<std::uint64_t> wanted;
    for (const char* url : {"https://a/old", "https://a/both", "https://a/new", "https://a/never"})
        wanted.push_back(urlHash(url));
    // In a 60-day window, old reports 40 days ago, both reports its later acceptance 2 days ago,
    // and never reports 0.
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 60, wanted),
             (std::vector<qint64>{fortyDaysAgo, twoDaysAgo, twoDaysAgo, 0}));
    // A 30-day window drops the 40-day-old batch, so old reads 0.
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 30, wanted),
             (std::vector<qint64>{0, twoDaysAgo, twoDaysAgo, 0}));

    // A write on the older file, then a prune at 30 days. Afterwards old is gone even under a
    // 60-day window, and never reports m_now.
    QVERIFY(m_history->recordAccepted(m_key, {"https://a/never"}));
    QVERIFY(m_history->forgetOlderThan(30));
    QCOMPARE(m_history->lastAcceptedWithin(m_key, 60, wanted),
             (std::vector<qint64>{0, twoDaysAgo, twoDaysAgo, m_now.toSecsSinceEpoch()}));
    m_history.reset();

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Listing the tables shows that accepted_url is gone once the history has written on the
        // file, and that the tables it uses now exist.
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")));
        QStringList tables;
        while (query.next())
            tables.append(query.value(0).toString());
        tables.sort();
        QCOMPARE(tables, (QStringList{QStringLiteral("accepted_batch"), QStringLiteral("run_end"),
                                      QStringLiteral("sitemap_snapshot")}));
    }
    QSqlDatabase::removeDatabase(connection);
}

void TestPushHistory::runEnd_theLastPerLine_data()
{
    // Each row records its outcome and detail after an earlier Failed end for the same line.
    QTest::addColumn<PushHistory::RunOutcome>("outcome");
    QTest::addColumn<QString>("detail");
    using Outcome = PushHistory::RunOutcome;
    QTest::newRow("accepted, no detail") << Outcome::Accepted << QString();
    QTest::newRow("over quota") << Outcome::OverQuota << QString();
    QTest::newRow("misconfigured")
        << Outcome::Misconfigured << QStringLiteral("token is not valid");
    QTest::newRow("failed") << Outcome::Failed << QStringLiteral("connection refused");
    QTest::newRow("interrupted") << Outcome::Interrupted << QString();
}

void TestPushHistory::runEnd_theLastPerLine()
{
    QFETCH(PushHistory::RunOutcome, outcome);
    QFETCH(QString, detail);
    const QString line = QStringLiteral("http://h/urls?site=a|list.txt");
    // Before anything is recorded for the line, there is no last end.
    QVERIFY(!m_history->lastRunEnd(line));
    QVERIFY(m_history->recordRunEnd(line, PushHistory::RunOutcome::Failed, QStringLiteral("x")));
    // A minute later, so the last end differs from the first by its time as well.
    m_now = m_now.addSecs(60);
    QVERIFY2(m_history->recordRunEnd(line, outcome, detail), qPrintable(m_history->errorText()));
    // An end for a different line must not displace this line's last end.
    QVERIFY(m_history->recordRunEnd(QStringLiteral("other|list.txt"),
                                    PushHistory::RunOutcome::Interrupted));
    const std::optional<PushHistory::RunEnd> end = m_history->lastRunEnd(line);
    QVERIFY(end);
    QCOMPARE(end->endedAt, m_now.toSecsSinceEpoch());
    QCOMPARE(end->outcome, outcome);
    // A null detail reads back as an empty string.
    QCOMPARE(end->detail, detail.isNull() ? QStringLiteral("") : detail);
}

QTEST_GUILESS_MAIN(TestPushHistory)
#include "test_push_history.moc"
