/*
 * Checks how a push URL picks its engine and what that engine reports, then runs a StandInEngine
 * line through the same step and run the other engines use. The StepTest base supplies the
 * recording peer, the fixture folder, the selector, the step and the run recorder. init adds a
 * quota book, a push history in that folder and the peer's token route; cleanup detaches them
 * before deleting them. The outcome rows compare the run calls the step made, the progress box and
 * the quota book's limit. The whole-list test drives a PushRun with scaled-down timers and counts
 * the batches the peer received.
 */
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/run/PushRun.h"
#include "push/sources/HashBuckets.h"
#include "support/RunEventLoop.h"
#include "support/StandInEngine.h"
#include "support/StepFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// Lets a PeerAnswer sit in a QTest data column.
Q_DECLARE_METATYPE(PeerAnswer)

// The engines behind one interface: each line gets its engine by its push URL, and an engine
// added from outside (StandInEngine, one file) runs through the same step and run.
class TestPushEngines : public StepTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keyAndBatch_data();
    void keyAndBatch();
    void standIn_wholeListThroughTheWindowsRun();
    void standIn_outcomes_data();
    void standIn_outcomes();
    void standIn_preflightSaysWhatRemains_data();
    void standIn_preflightSaysWhatRemains();
    void standIn_oneEngineForItsLineThroughTheRun();

private:
    QString standInUrl() const;
    static PeerAnswer took(int taken, int left, const QStringList& refused = {});

    std::unique_ptr<QuotaBook> m_quota;
    std::unique_ptr<PushHistory> m_history;
};

void TestPushEngines::initTestCase()
{
    StandInEngine::add();
}

void TestPushEngines::init()
{
    QVERIFY(makeSteps());
    // Each test starts with a token answer of tok-1 and no second line; the preflight rows replace
    // this route.
    m_peer->route("/stand-in/token", PeerAnswer::json("tok-1\n", 200));
    m_quota = std::make_unique<QuotaBook>(m_fixture->dir.path());
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path());
    // Stops the test if the history cannot be used in the fixture folder.
    QVERIFY(m_history->isUsable());
    m_fixture->context.history = m_history.get();
    m_step->setQuotaBook(m_quota.get());
}

void TestPushEngines::cleanup()
{
    // Detached before deletion, so neither the step nor the context keeps a pointer to a destroyed
    // object.
    m_step->setQuotaBook(nullptr);
    m_fixture->context.history = nullptr;
    m_history.reset();
    m_quota.reset();
    m_steps.reset();
}

QString TestPushEngines::standInUrl() const
{
    // The secret query value is what masking hides; the whole-list test checks it never shows in a
    // log line.
    return m_peer->url(QStringLiteral("/stand-in?secret=s3cr3tValue")).toString();
}

PeerAnswer TestPushEngines::took(int taken, int left, const QStringList& refused)
{
    return PeerAnswer::json(
        QJsonDocument(QJsonObject{{QStringLiteral("taken"), taken},
                                  {QStringLiteral("left"), left},
                                  {QStringLiteral("refused"), QJsonArray::fromStringList(refused)}})
            .toJson(QJsonDocument::Compact));
}

void TestPushEngines::keyAndBatch_data()
{
    QTest::addColumn<QString>("pushUrl");
    QTest::addColumn<QString>("key"); // of the history and the quota book
    QTest::addColumn<qsizetype>("maxBatch");
    QTest::addColumn<bool>("hasDailyQuota");
    // The masked URL keeps a token's first two and last two characters around ****, so Tok9876
    // becomes To****76; a one-character token becomes a single *.
    QTest::addColumn<QString>("masked");
    QTest::newRow("Baidu: site and type")
        << "http://data.zz.baidu.com/urls?site=https://a.example&token=Tok9876&type=mip"
        << "https://a.example|mip" << qsizetype(2000) << true
        << "http://data.zz.baidu.com/urls?site=https://a.example&token=To****76&type=mip";
    QTest::newRow("Baidu's fast submission: its own quota")
        << "http://data.zz.baidu.com/urls?site=https://a.example&token=Tok9876&type=daily"
        << "https://a.example|daily" << qsizetype(2000) << true
        << "http://data.zz.baidu.com/urls?site=https://a.example&token=To****76&type=daily";
    QTest::newRow("Bing: the line's site")
        << "https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch?apikey=Bk0123456789zz"
           "&siteUrl=https://a.example"
        << "bing|https://a.example" << qsizetype(500) << true
        << "https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch?apikey=Bk****zz"
           "&siteUrl=https://a.example";
    // Parameter names and path match in any case: APIKEY is found and masked here, and the key
    // falls back to the host.
    QTest::newRow("Bing without siteUrl: Bing's host")
        << "https://ssl.bing.com/webmaster/api.svc/json/submiturlbatch?APIKEY=Bk0123456789zz"
        << "bing|ssl.bing.com" << qsizetype(500) << true
        << "https://ssl.bing.com/webmaster/api.svc/json/submiturlbatch?APIKEY=Bk****zz";
    QTest::newRow("Baidu's batch type: its appid")
        << "http://data.zz.baidu.com/urls?appid=123&token=T&type=batch"
        << "123|batch" << qsizetype(2000) << true
        << "http://data.zz.baidu.com/urls?appid=123&token=*&type=batch";
    // IndexNow has no daily quota, and its key keeps the endpoint's port.
    QTest::newRow("IndexNow: the endpoint's host")
        << "https://api.indexnow.org:8443/indexnow?key=abcd1234ef"
        << "indexnow|api.indexnow.org:8443" << qsizetype(10000) << false
        << "https://api.indexnow.org:8443/indexnow?key=ab****ef";
    // Only the URL is parsed in this test; nothing is sent to port 9.
    QTest::newRow("an engine added from outside")
        << "http://127.0.0.1:9/stand-in?secret=s3cr3tValue"
        << "stand-in|127.0.0.1:9" << qsizetype(3) << true
        << "http://127.0.0.1:9/stand-in?secret=s3****ue";
}

void TestPushEngines::keyAndBatch()
{
    QFETCH(QString, pushUrl);
    QFETCH(QString, key);
    QFETCH(qsizetype, maxBatch);
    QFETCH(bool, hasDailyQuota);
    QFETCH(QString, masked);
    // forPushUrl hands over an engine of its own; only its key, batch size and quota flag are
    // compared.
    const std::unique_ptr<PushEngine> engine = PushEngines::forPushUrl(pushUrl);
    QCOMPARE(engine->key(), key);
    QCOMPARE(engine->maxBatch(), maxBatch);
    QCOMPARE(engine->hasDailyQuota(), hasDailyQuota);
    QCOMPARE(PushEngines::maskedPushUrl(pushUrl), masked);
}

// The window's run pushes a whole list through an engine it has never heard of: the token
// first, batches of the engine's size, the history and the quota book under its key.
void TestPushEngines::standIn_wholeListThroughTheWindowsRun()
{
    // The run is built as the window builds it, its pauses cut to a thousandth.
    PushRun run(m_fixture->context, *m_selector);
    run.step().setQuotaBook(m_quota.get());
    run.click().setScale(0.001);
    run.deng().setScale(0.001);
    QStringList urls = PushFixture::numberedUrls(7);
    urls.insert(3, QString()); // an empty line is never sent
    m_fixture->writeList(QStringLiteral("list.txt"), urls);
    m_fixture->writeInterfaces({standInUrl() + QStringLiteral("|list.txt")});
    m_selector->jiazaijiekou();
    m_fixture->panel.selected = 0;
    m_selector->jiekouChange();
    // The choice logs the engine's own line description and fills the panel's items.
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" stand-in line")));
    QVERIFY(!m_fixture->panel.items.isEmpty());

    // Three answers for three batches; the second refuses one URL.
    m_peer->enqueue(took(3, 97));
    m_peer->enqueue(took(2, 95, {QStringLiteral("https://www.example.com/4.html")}));
    m_peer->enqueue(took(1, 94));
    run.Button1Click();
    QVERIFY(runEventLoopUntil(
        [&] { return m_fixture->messages().contains(QStringLiteral(" 本次推送完成!")); }, 10000));

    QCOMPARE(m_peer->requests.size(), 4);
    // The token request comes first and only once.
    QCOMPARE(m_peer->requests.first().target, QByteArray("/stand-in/token"));
    QList<int> sizes;
    for (qsizetype i = 1; i < m_peer->requests.size(); ++i) {
        const QJsonObject body = QJsonDocument::fromJson(m_peer->requests.at(i).body).object();
        // Each batch carries the token the first request returned.
        QCOMPARE(body.value(QStringLiteral("token")).toString(), QStringLiteral("tok-1"));
        sizes.append(int(body.value(QStringLiteral("urls")).toArray().size()));
    }
    QCOMPARE(sizes, (QList<int>{3, 3, 1})); // lines 0-2, 4-6 (the empty one skipped), 7
    // cheng sums the taken counts, 3 + 2 + 1 = 6; jin counts all eight lines, the empty one
    // included.
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("6"));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("8"));
    const QString key = PushEngines::forPushUrl(standInUrl())->key();
    QCOMPARE(m_history->acceptedWithin(key, 1).size(), std::size_t(6)); // all but one refused
    // The limit is the last answer's left.
    QCOMPARE(m_quota->limit(key), 94);
    // No logged line may show the URL's secret.
    for (const QString& line : m_fixture->lines)
        QVERIFY2(!line.contains(u"s3cr3tValue"), qPrintable(line));
}

void TestPushEngines::standIn_outcomes_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QStringList>("calls"); // of the run
    QTest::addColumn<QString>("jin");
    QTest::addColumn<int>("misconfigured");
    QTest::addColumn<qint64>("limit"); // the quota book's, after
    QTest::newRow("slow down: the same batch later")
        << PeerAnswer::json("", 429, "Too Many Requests") << QStringList{"slow down 1"} << "0" << 0
        << qint64(-1);
    QTest::newRow("line refused: given up")
        << PeerAnswer::json(R"({"message":"no such site"})", 403, "Forbidden")
        << QStringList{"pause", "pause"} << "5" << 1 << qint64(-1);
    QTest::newRow("over quota: half the batch next")
        << PeerAnswer::json("", 507, "Insufficient Storage") << QStringList{"press"} << "0" << 0
        << qint64(1);
    QTest::newRow("failed: the same batch after the pause")
        << PeerAnswer::json("", 500, "Internal Server Error") << QStringList{"pause"} << "0" << 0
        << qint64(-1);
}

// What each outcome means is the step's, the same for every engine.
void TestPushEngines::standIn_outcomes()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QStringList, calls);
    QFETCH(QString, jin);
    QFETCH(int, misconfigured);
    QFETCH(qint64, limit);
    // Counts misconfigured signals; only the 403 row expects one.
    QSignalSpy refused(m_step, &BatchStep::misconfigured);
    m_fixture->chooseOnlyInterface(*m_selector, standInUrl(), PushFixture::numberedUrls(5));
    m_peer->enqueue(answer);
    // runStep runs a single step against the queued answer.
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_run->calls, calls);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), jin);
    QCOMPARE(int(refused.size()), misconfigured);
    if (misconfigured)
        QVERIFY(refused.first().at(0).toString().contains(u"no such site"));
    QCOMPARE(m_quota->limit(PushEngines::forPushUrl(standInUrl())->key()), limit);
    // No row's answer accepts a batch, so the history stays empty.
    QCOMPARE(m_history->acceptedWithin(PushEngines::forPushUrl(standInUrl())->key(), 1).size(),
             std::size_t(0));
}

void TestPushEngines::standIn_preflightSaysWhatRemains_data()
{
    QTest::addColumn<QByteArray>("tokenAnswer");
    QTest::addColumn<PeerAnswer>("answer"); // to the batch, if one goes
    QTest::addColumn<QList<int>>("sizes");  // of the batches sent
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<qint64>("limit"); // the quota book's, after
    // The token answer's second line is what remains today: two left cut a batch of maxBatch 3 to
    // 2, and the answer's left of 0 becomes the limit.
    QTest::newRow("two left: the batch of three is held to two")
        << QByteArray("tok-1\n2\n") << took(2, 0) << QList<int>{2} << QStringList{"press"}
        << qint64(0);
    // None left: no batch goes, the preflight's 0 is the limit, and listEnded fires once.
    QTest::newRow("none left: no batch, the list given up for quota")
        << QByteArray("tok-1\n0\n") << took(0, 0) << QList<int>{} << QStringList{"pause"}
        << qint64(0);
    QTest::newRow("plenty left: the whole batch")
        << QByteArray("tok-1\n50\n") << took(3, 47) << QList<int>{3} << QStringList{"press"}
        << qint64(47);
}

// A preflight that says what remains today is learned like an accepted batch's answer.
void TestPushEngines::standIn_preflightSaysWhatRemains()
{
    QFETCH(QByteArray, tokenAnswer);
    QFETCH(PeerAnswer, answer);
    QFETCH(QList<int>, sizes);
    QFETCH(QStringList, calls);
    QFETCH(qint64, limit);
    QSignalSpy ended(m_step, &BatchStep::listEnded);
    m_peer->route("/stand-in/token", PeerAnswer::json(tokenAnswer, 200));
    m_fixture->chooseOnlyInterface(*m_selector, standInUrl(), PushFixture::numberedUrls(5));
    m_peer->enqueue(answer);
    QVERIFY(m_steps->runStep());
    QList<int> sent;
    for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
        // Only POST requests are counted as batches; the none-left row expects none, so the token
        // request is not one.
        if (request.method == "POST")
            sent.append(int(QJsonDocument::fromJson(request.body)
                                .object()
                                .value(QStringLiteral("urls"))
                                .toArray()
                                .size()));
    }
    QCOMPARE(sent, sizes);
    QCOMPARE(m_run->calls, calls);
    QCOMPARE(m_quota->limit(PushEngines::forPushUrl(standInUrl())->key()), limit);
    // Given up for quota only when nothing went.
    QCOMPARE(int(ended.size()), sizes.isEmpty() ? 1 : 0);
    // jin is the size of the batch sent, or the list's end, 5, when the list was given up.
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin),
             sizes.isEmpty() ? QStringLiteral("5") : QString::number(sizes.first()));
}

// A line's engine is made once for the run: reading its sitemap, choosing the line again and
// each batch use the same one, which asks for its token once.
void TestPushEngines::standIn_oneEngineForItsLineThroughTheRun()
{
    m_fixture->context.skipAcceptedDays = 1; // the history is asked by the line's key
    m_fixture->writeInterfaces({standInUrl() + QStringLiteral("|sitemap.xml")});
    m_selector->jiazaijiekou();
    // made counts the StandInEngines built so far; the difference below must be 1.
    const int madeBefore = StandInEngine::made;
    for (int list = 0; list < 2; ++list) {
        QByteArray sitemap = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        // The first sitemap lists URLs 0 and 1 and the second lists 2 and 3, so nothing repeats
        // between them.
        for (const QString& url : PushFixture::numberedUrls(4).mid(list * 2, 2))
            sitemap += "<url><loc>" + url.toUtf8() + "</loc></url>";
        m_fixture->writeFile(QStringLiteral("sitemap.xml"), sitemap + "</urlset>");
        QSignalSpy loaded(m_selector, &InterfaceSelector::loadFinished);
        m_fixture->panel.selected = 0;
        m_selector->jiekouChange();
        // loadFinished may already have fired inside jiekouChange, so an empty spy alone is not a
        // failure.
        QVERIFY(!loaded.isEmpty() || loaded.wait(5000));
        QCOMPARE(m_fixture->context.pushList.count(), 2);
        // left falls from 90 to 88 over the two batches.
        m_peer->enqueue(took(2, 90 - list * 2));
        QVERIFY(m_steps->runStep());
        QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("2"));
    }
    // Two loads, two choices and two batches all went through one engine.
    QCOMPARE(StandInEngine::made - madeBefore, 1);
    QCOMPARE(m_peer->requests.size(), 3); // the token, then a batch of each list
    QCOMPARE(m_peer->requests.first().target, QByteArray("/stand-in/token"));
    // Four accepted under the line's key, two from each list.
    QCOMPARE(m_history->acceptedWithin(PushEngines::forPushUrl(standInUrl())->key(), 1).size(),
             std::size_t(4));
}

// A QCoreApplication is enough, as no widget is made here.
QTEST_GUILESS_MAIN(TestPushEngines)
#include "test_push_engines.moc"
