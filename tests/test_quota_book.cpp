/*
 * Drives BatchStep against a local PushEnginePeer whose responder keeps a daily quota in m_quota.
 * The responder refuses any batch larger than what remains and subtracts each accepted batch. Each
 * test builds a QuotaBook on the fixture's folder with a clock that reads m_now, so tests move
 * time by assigning m_now before the book is asked. pushList runs the step until the run stops
 * pressing it and returns the batch sizes the engine saw. The other tests call QuotaBook directly
 * to check its file, how several books on one folder merge, and where each engine's day ends.
 */
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"
#include "support/PushEnginePeer.h"
#include "support/PushFixture.h"
#include "support/RecordingRun.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const auto urls = &PushFixture::numberedUrls;

} // namespace

// Quota-aware batches against an engine that refuses a batch larger than what remains.
class TestQuotaBook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void batches_data();
    void batches();
    void sameDay_nothingLeft_sendsNothing_newDay_sendsAgain();
    void twoPushesOfOneFolder_keepWhatEachLearned();
    void file_onlyWholeNumbersInRange();
    void eachEngine_dayEndsWhereItSays_data();
    void eachEngine_dayEndsWhereItSays();

private:
    // Pushes the whole list as a run would; returns the sizes of the requests.
    QList<int> pushList(int count, QuotaBook& book);

    std::unique_ptr<PushFixture> m_fixture;
    std::unique_ptr<PushEnginePeer> m_engine;
    qint64 m_quota = 0;
    QDateTime m_now;
};

void TestQuotaBook::init()
{
    m_fixture = std::make_unique<PushFixture>();
    m_engine = std::make_unique<PushEnginePeer>();
    QVERIFY(m_engine->listen());
    // The responder takes the number of body lines as the batch size. With m_quota at 10, a
    // 25-line request gets the 400 refusal and leaves m_quota unchanged, while a 6-line request is
    // accepted and leaves 4.
    m_engine->responder = [this](const RecordedRequest& request) {
        const qint64 size = request.bodyLines().size();
        if (size > m_quota)
            return PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400,
                                    "Bad Request");
        // Only accepted batches use up quota, so each accepted answer reports what really remains.
        m_quota -= size;
        return PeerAnswer::accepted(int(size), int(m_quota));
    };
    // 03:00 UTC on 13 December is 11:00 the same day in Beijing (UTC+8), the day written into the
    // file of file_onlyWholeNumbersInRange.
    m_now = QDateTime(QDate(2026, 12, 13), QTime(3, 0), Qt::UTC);
}

void TestQuotaBook::cleanup()
{
    m_engine.reset();
    m_fixture.reset();
}

QList<int> TestQuotaBook::pushList(int count, QuotaBook& book)
{
    InterfaceSelector selector(m_fixture->context);
    m_fixture->chooseOnlyInterface(selector, m_engine->pushUrl(QStringLiteral("urls")),
                                   urls(count));
    RecordingRun run;
    BatchStep step(m_fixture->context, selector, run);
    step.setQuotaBook(&book);
    // Requests from earlier pushList calls in the same test stay in m_engine->requests, so only
    // the requests after this index are returned.
    const int before = int(m_engine->requests.size());
    do {
        run.calls.clear();
        // The spy exists before post_tijiao is called, so a stepFinished emitted during the call
        // is still counted.
        QSignalSpy finished(&step, &BatchStep::stepFinished);
        m_fixture->guard.run([&] { step.post_tijiao(); });
        // A step that is not running after post_tijiao has already ended, so only a running step
        // is waited for, at most ten seconds. A silent engine aborts the whole test.
        if (step.isRunning() && !finished.wait(10000))
            qFatal("no answer");
    } while (run.pressed());
    QList<int> sizes;
    for (qsizetype i = before; i < m_engine->requests.size(); ++i)
        sizes << int(m_engine->requests.at(i).bodyLines().size());
    return sizes;
}

void TestQuotaBook::batches_data()
{
    QTest::addColumn<int>("quota");
    QTest::addColumn<int>("listSize");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<QString>("cheng");
    // Quota 10 with 25 lines: 25 is refused, then 12 is refused, then 6 is accepted, leaving 4,
    // and a batch of exactly 4 empties the quota. That makes 10 lines pushed, which is what the
    // Cheng box must show.
    QTest::newRow("10 a day: found by halving, then no larger than what remains")
        << 10 << 25 << QList<int>{25, 12, 6, 4} << "10";
    QTest::newRow("enough quota: one batch") << 100 << 30 << QList<int>{30} << "30";
    // Quota 0: halving gives 5, 2 and 1, all refused, and then the list is dropped with Cheng at
    // 0.
    QTest::newRow("none left: three small refusals, then nothing")
        << 0 << 5 << QList<int>{5, 2, 1} << "0";
    // 4100 lines within quota still go out as 2000, 2000 and 100, so the expected sizes cap a
    // batch at 2000 lines whatever the quota.
    QTest::newRow("a large list with a large quota: full batches")
        << 5000 << 4100 << QList<int>{2000, 2000, 100} << "4100";
}

void TestQuotaBook::batches()
{
    QFETCH(int, quota);
    QFETCH(int, listSize);
    QFETCH(QList<int>, requests);
    QFETCH(QString, cheng);
    m_quota = quota;
    QuotaBook book(m_fixture->dir.path(), [this] { return m_now; });
    QCOMPARE(pushList(listSize, book), requests);
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], cheng);
    // Jin must show the full list size even when quota cut the push short, as in the first row,
    // where only 10 of 25 lines were accepted.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QString::number(listSize)); // list done
}

void TestQuotaBook::sameDay_nothingLeft_sendsNothing_newDay_sendsAgain()
{
    // Quota 4 with 6 lines: 6 is refused, 3 is accepted leaving 1, then 1 is accepted leaving 0.
    m_quota = 4;
    {
        QuotaBook book(m_fixture->dir.path(), [this] { return m_now; });
        QCOMPARE(pushList(6, book), (QList<int>{6, 3, 1}));
    }
    // Another run the same day, later: the book beside the lists knows nothing is left.
    m_now = QDateTime(QDate(2026, 12, 13), QTime(15, 59), Qt::UTC); // 23:59 in Beijing
    QuotaBook sameDay(m_fixture->dir.path(), [this] { return m_now; });
    // The book alone stops this push: the engine gets no request at all, and the quota message is
    // logged.
    QCOMPARE(pushList(6, sameDay), QList<int>{});
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" 配额不足,切换下一个列表!")));

    m_now = QDateTime(QDate(2026, 12, 13), QTime(16, 1), Qt::UTC); // 00:01 the next day there
    m_quota = 10;
    // 16:01 UTC is past midnight in UTC+8, so the stored zero no longer applies, and the whole
    // list goes out in one batch against the new quota of 10.
    QuotaBook nextDay(m_fixture->dir.path(), [this] { return m_now; });
    QCOMPARE(pushList(6, nextDay), QList<int>{6});
}

// The window learned one site, a cron run another in between: neither erases the other.
void TestQuotaBook::twoPushesOfOneFolder_keepWhatEachLearned()
{
    const auto clock = [this] { return m_now; };
    QuotaBook window(m_fixture->dir.path(), clock);
    QuotaBook cron(m_fixture->dir.path(), clock);
    // Writes from two books on one folder interleave. A later book must still see all three sites,
    // so no book's write may drop what another wrote.
    QVERIFY(cron.learned(QStringLiteral("https://b.example|"), 7));
    QVERIFY(window.learned(QStringLiteral("https://a.example|"), 5));
    // Refusing a 10-line batch records half of it, 5, as that site's limit.
    QVERIFY(cron.refusedForQuota(QStringLiteral("https://c.example|mip"), 10));
    QuotaBook later(m_fixture->dir.path(), clock);
    QCOMPARE(later.limit(QStringLiteral("https://a.example|")), 5);
    QCOMPARE(later.limit(QStringLiteral("https://b.example|")), 7);
    QCOMPARE(later.limit(QStringLiteral("https://c.example|mip")), 5);
    // window was built before cron learned b, yet it reads 7, so limit answers from what the
    // folder holds, not only from what this object learned.
    QCOMPARE(window.limit(QStringLiteral("https://b.example|")), 7);
}

void TestQuotaBook::file_onlyWholeNumbersInRange()
{
    // The file's day matches m_now's Beijing date, so its entries are read. Of the five values
    // only the whole number 12 is kept; the huge, negative, fractional and quoted values each read
    // as -1.
    m_fixture->writeFile(QString::fromLatin1(QuotaBook::FileName),
                         "{\"day\":\"2026-12-13\",\"remain\":{\"huge|\":1e300,"
                         "\"negative|\":-5,\"fraction|\":2.5,\"text|\":\"7\",\"good|\":12}}");
    QuotaBook book(m_fixture->dir.path(), [this] { return m_now; });
    // Bad entries make single keys unknown without making the whole book unusable.
    QVERIFY(book.isUsable());
    for (const char* key : {"huge|", "negative|", "fraction|", "text|"})
        QCOMPARE(book.limit(QString::fromLatin1(key)), -1);
    QCOMPARE(book.limit(QStringLiteral("good|")), 12);
}

void TestQuotaBook::eachEngine_dayEndsWhereItSays_data()
{
    QTest::addColumn<QByteArray>("zone"); // empty: Beijing
    QTest::addColumn<QDateTime>("learnedAt");
    QTest::addColumn<QDateTime>("askedAt");
    QTest::addColumn<bool>("known");
    // Times are given in UTC; the rows rely on Beijing being UTC+8 and Los Angeles UTC−8 in
    // December.
    const auto utc = [](int day, int hour, int minute) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::UTC);
    };
    // 15:30 and 15:59 UTC are 23:30 and 23:59 in Beijing, the same day. 16:01 UTC is 00:01 on the
    // 14th there, so the learned 42 is gone.
    QTest::newRow("Beijing, before its midnight")
        << QByteArray() << utc(13, 15, 30) << utc(13, 15, 59) << true;
    QTest::newRow("Beijing, after its midnight")
        << QByteArray() << utc(13, 15, 30) << utc(13, 16, 1) << false;
    // The same 16:01 UTC is still the 13th in UTC, so an engine that counts its day in UTC keeps
    // 42 until 00:00 UTC.
    QTest::newRow("UTC, after Beijing's midnight")
        << QByteArray("UTC") << utc(13, 15, 30) << utc(13, 16, 1) << true;
    QTest::newRow("UTC, after its midnight")
        << QByteArray("UTC") << utc(13, 23, 30) << utc(14, 0, 1) << false;
    // 07:00 and 07:59 UTC are 23:00 and 23:59 on the 12th in Los Angeles, and 08:01 UTC is 00:01
    // on the 13th.
    QTest::newRow("Pacific, before its midnight")
        << QByteArray("America/Los_Angeles") << utc(13, 7, 0) << utc(13, 7, 59) << true;
    QTest::newRow("Pacific, after its midnight")
        << QByteArray("America/Los_Angeles") << utc(13, 7, 0) << utc(13, 8, 1) << false;
}

// Each engine's quota day ends at midnight where the engine counts it, in one file.
void TestQuotaBook::eachEngine_dayEndsWhereItSays()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, learnedAt);
    QFETCH(QDateTime, askedAt);
    QFETCH(bool, known);
    const QTimeZone engineZone = zone.isEmpty() ? QuotaBook::beijing() : QTimeZone(zone);
    if (!engineZone.isValid())
        QSKIP("this machine has no time zone data");
    m_now = learnedAt;
    QuotaBook book(m_fixture->dir.path(), [this] { return m_now; });
    QVERIFY(book.learned(QStringLiteral("k|"), 42, engineZone));
    // This second key uses the default zone, so one file holds entries counted in different zones
    // at once.
    QVERIFY(book.learned(QStringLiteral("other|"), 7)); // another engine's, in Beijing
    m_now = askedAt;
    QCOMPARE(book.limit(QStringLiteral("k|"), engineZone), known ? 42 : -1);
}

QTEST_GUILESS_MAIN(TestQuotaBook)
#include "test_quota_book.moc"
