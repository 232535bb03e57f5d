/*
 * Drives IndexNow push through the real batch step. StepTest supplies a local peer that answers
 * both as the engine's /indexnow address and as the site's key file, along with the fixture,
 * selector, run control and step. Each test chooses one interface whose push URL points at the
 * peer, runs the step, then inspects the recorded requests, panel boxes, run-control calls, the
 * misconfigured signal and PushHistory. init routes the key file and a default answer before every
 * test. cleanup unhooks the history from the context before destroying it and the steps.
 */
#include "push/engines/IndexNowEndpoint.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"
#include "push/sources/HashBuckets.h"
#include "support/StepFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// The key placed in every push URL; init serves it back at /<key>.txt so the key-file check passes
// unless a test routes that path elsewhere.
const QString key = QStringLiteral("a1b2c3d4e5f6");

} // namespace

// Needed so PeerAnswer can be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(PeerAnswer)

// IndexNow interfaces through the real step, against a local peer that plays both the engine
// and the site's key file.
class TestIndexNow : public StepTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endpoint_data();
    void endpoint();
    void submission_isJsonOfTheSiteHost_recordedPerEngine();
    void keyFile_missingOrWrong_refusesBeforeAnySubmission_data();
    void keyFile_missingOrWrong_refusesBeforeAnySubmission();
    void answers_data();
    void answers();
    void slowDown_pausesLongerEachTime_thenSameBatchAgain();
    void largeList_goesInBatchesOfTenThousand();
    void key_isMaskedAndNeverLogged();

private:
    QString pushUrl(bool withKeyLocation = true) const;
    void choose(const QStringList& urls, bool withKeyLocation = true);
    void runStep();
    QJsonObject lastSubmission() const;
    QList<RecordedRequest> submissions() const;

    // Owned here and lent to the fixture context as a raw pointer, which cleanup clears before
    // reset so the context never points at a freed history.
    std::unique_ptr<PushHistory> m_history;
};

void TestIndexNow::init()
{
    QVERIFY(makeSteps());
    // The file holds the key plus a newline, which is accepted; the key-file rows show that other
    // text around the key is not.
    m_peer->route("/" + key.toUtf8() + ".txt", PeerAnswer::json(key.toUtf8() + "\n", 200));
    // Every other path, /indexnow included, gets an empty 200 unless a test routes or queues
    // another answer.
    m_peer->setDefaultAnswer(PeerAnswer::json("", 200));
    // Kept in the fixture's temporary directory, so each test starts from an empty history.
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path());
    QVERIFY(m_history->isUsable());
    m_fixture->context.history = m_history.get();
}

void TestIndexNow::cleanup()
{
    // Cleared before m_history.reset() so nothing in the context is left pointing at the destroyed
    // history.
    m_fixture->context.history = nullptr;
    m_history.reset();
    m_steps.reset();
}

QString TestIndexNow::pushUrl(bool withKeyLocation) const
{
    QString url =
        m_peer->url(QStringLiteral("/indexnow")).toString() + QStringLiteral("?key=") + key;
    if (withKeyLocation)
        url += QStringLiteral("&keyLocation=") + m_peer->url(u'/' + key + u".txt").toString();
    return url;
}

void TestIndexNow::choose(const QStringList& urls, bool withKeyLocation)
{
    // Every test goes through here, so the interface's push URL is always pushUrl(withKeyLocation)
    // and the page list is the given urls.
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(withKeyLocation), urls);
}

void TestIndexNow::runStep()
{
    // A failure here returns only from this helper; QTest still marks the calling test as failed.
    QVERIFY(m_steps->runStep());
}

QList<RecordedRequest> TestIndexNow::submissions() const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_peer->requests) {
        // Matching on the target prefix leaves out the key-file fetches, so only requests to the
        // engine count as submissions.
        if (request.target.startsWith("/indexnow"))
            found.append(request);
    }
    return found;
}

QJsonObject TestIndexNow::lastSubmission() const
{
    const QList<RecordedRequest> sent = submissions();
    // Returns an empty object when nothing was sent, so the value() lookups in callers compare as
    // empty instead of calling last() on an empty list.
    return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
}

void TestIndexNow::endpoint_data()
{
    QTest::addColumn<QString>("pushUrl");
    QTest::addColumn<bool>("isIndexNow");
    QTest::addColumn<QString>("submitUrl");
    QTest::addColumn<QString>("keyFile"); // for the host www.example.com
    // Without keyLocation, the key file is expected at the root of the site's host and named after
    // the key.
    QTest::newRow("shared endpoint, key only") << "https://api.indexnow.org/indexnow?key=abcd1234"
                                               << true << "https://api.indexnow.org/indexnow"
                                               << "https://www.example.com/abcd1234.txt";
    QTest::newRow("engine's own, with key location")
        << "https://www.bing.com/indexnow?key=abcd1234&keyLocation=https://www.example.com/k/"
           "abcd1234.txt"
        << true << "https://www.bing.com/indexnow"
        << "https://www.example.com/k/abcd1234.txt";
    // The key parameter is what marks an IndexNow address. Without it, as with the Baidu push
    // address, the engine's batch limit is 2000 instead of 10000.
    QTest::newRow("no key: not IndexNow") << "https://api.indexnow.org/indexnow" << false << ""
                                          << "";
    QTest::newRow("Baidu's push address")
        << "http://data.zz.baidu.com/urls?site=www.example.com&token=abcdef" << false << ""
        << "";
}

void TestIndexNow::endpoint()
{
    QFETCH(QString, pushUrl);
    QFETCH(bool, isIndexNow);
    QCOMPARE(IndexNowEndpoint::isEndpoint(pushUrl), isIndexNow);
    QCOMPARE(PushEngines::forPushUrl(pushUrl)->maxBatch(), isIndexNow ? 10000 : 2000);
    if (!isIndexNow)
        return;
    const IndexNowEndpoint endpoint(pushUrl);
    QFETCH(QString, submitUrl);
    QFETCH(QString, keyFile);
    // The submit address is the push URL with its whole query string removed.
    QCOMPARE(endpoint.submitUrl().toString(), submitUrl);
    QCOMPARE(endpoint.keyFileUrl(QStringLiteral("www.example.com")).toString(), keyFile);
    QCOMPARE(PushEngines::forPushUrl(pushUrl)->kindMessages(),
             QStringList{QStringLiteral(" 系统检测到当前接口为IndexNow接口!")});
}

void TestIndexNow::submission_isJsonOfTheSiteHost_recordedPerEngine()
{
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(m_peer->port());
    // Of the five entries, the two empty ones and the other.test URL are not submitted, so urlList
    // gets two URLs and one message reports the single foreign URL. Jin shows all 5 entries and
    // Cheng shows 2.
    choose({QString(), site + u"/a.html", QStringLiteral("https://other.test/x"), QString(),
            site + u"/b.html?q=%E4%B8%AD"});
    runStep();
    QCOMPARE(m_peer->requests.size(), 2); // the key file, then the submission
    QVERIFY(m_peer->requests.first().target.endsWith(QByteArray(key.toUtf8() + ".txt")));
    const RecordedRequest sent = submissions().first();
    // The query string is dropped; the key travels only in the JSON body.
    QCOMPARE(sent.target, QByteArray("/indexnow")); // the key is in the body only
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    const QJsonObject body = lastSubmission();
    // The host is sent without the peer's port.
    QCOMPARE(body.value(QStringLiteral("host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(body.value(QStringLiteral("key")).toString(), key);
    QCOMPARE(body.value(QStringLiteral("keyLocation")).toString(),
             m_peer->url(u'/' + key + u".txt").toString());
    // The percent-encoding in b.html's query is passed through unchanged.
    QCOMPARE(body.value(QStringLiteral("urlList")).toArray().toVariantList(),
             (QVariantList{QString(site + u"/a.html"), QString(site + u"/b.html?q=%E4%B8%AD")}));
    QVERIFY(
        m_fixture->messages().contains(QStringLiteral(" 本批有1条网址不属于127.0.0.1,未提交!")));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("2"));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("5"));
    // One history record per accepted URL, filed under the endpoint's historyKey.
    QCOMPARE(m_history->acceptedWithin(IndexNowEndpoint(pushUrl()).historyKey(), 1).size(),
             std::size_t(2));
    // An accepted batch leads to a single ordinary pause of the run.
    QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});

    // The key file is read once; the next list goes straight to the engine.
    m_peer->requests.clear();
    choose({site + u"/c.html"});
    runStep();
    // Only the submission is sent, with no second key-file fetch.
    QCOMPARE(m_peer->requests.size(), 1);
}

void TestIndexNow::keyFile_missingOrWrong_refusesBeforeAnySubmission_data()
{
    QTest::addColumn<PeerAnswer>("keyFile");
    QTest::addColumn<QString>("said");   // to quillory-push, with the file's address
    QTest::addColumn<QString>("logged"); // in the log, before the file's address
    QTest::newRow("missing") << PeerAnswer::json("not here", 404, "Not Found")
                             << "was not found (HTTP/1.1 404 Not Found)"
                             << " IndexNow密钥文件未找到:";
    QTest::newRow("another key") << PeerAnswer::json("0000ffff\n", 200) << "does not hold the key"
                                 << " IndexNow密钥文件中没有密钥:";
    QTest::newRow("the key inside other text")
        << PeerAnswer::json("x" + key.toUtf8() + "x", 200) << "does not hold the key"
        << " IndexNow密钥文件中没有密钥:";
    // A 503 is treated as a temporary failure, not a misconfiguration: there is no signal, Jin
    // stays 0 and the run just pauses, so the batch is tried again.
    QTest::newRow("the site busy: tried again later")
        << PeerAnswer::json("busy", 503, "Service Unavailable") << QString()
        << " IndexNow密钥文件无法读取:";
}

// The key file is the site's and public: the messages name its whole address, and say that
// the engine was not asked.
void TestIndexNow::keyFile_missingOrWrong_refusesBeforeAnySubmission()
{
    QFETCH(PeerAnswer, keyFile);
    QFETCH(QString, said);
    QFETCH(QString, logged);
    m_peer->route("/" + key.toUtf8() + ".txt", keyFile);
    // Created before the step runs so it catches any emission during it.
    QSignalSpy misconfigured(m_step, &BatchStep::misconfigured);
    choose({QStringLiteral("http://127.0.0.1:%1/a.html").arg(m_peer->port())});
    runStep();
    QVERIFY(submissions().isEmpty());
    const QString address = m_peer->url(u'/' + key + u".txt").toString();
    const QStringList messages = m_fixture->messages();
    // The log line is the row's prefix followed directly by the key file's full address; on
    // failure the whole log is printed.
    QVERIFY2(!messages.filter(logged + address).isEmpty(), qPrintable(messages.join(u'\n')));
    // No engine error code can be logged, because the engine was never asked.
    QVERIFY(messages.filter(QStringLiteral("IndexNow返回错误代码")).isEmpty());
    if (said.isEmpty()) {
        QVERIFY(misconfigured.isEmpty());
        QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("0"));
        QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});
        return;
    }
    QCOMPARE(misconfigured.size(), 1);
    const QString message = misconfigured.first().at(0).toString();
    QVERIFY2(message.contains(address) && message.contains(said), qPrintable(message));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("1")); // given up
    // After giving up, the step logs that it is moving on to the next list.
    QVERIFY(messages.contains(QStringLiteral(" 接口配置错误,切换下一个列表!")));
}

void TestIndexNow::answers_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QString>("jin");       // after the step
    QTest::addColumn<QString>("cheng");     // accepted
    QTest::addColumn<QStringList>("calls"); // of the run
    QTest::addColumn<bool>("misconfigured");
    QTest::newRow("200") << PeerAnswer::json("", 200) << "2"
                         << "2" << QStringList{"pause"} << false;
    // 202 counts the same as 200: both URLs are accepted and recorded.
    QTest::newRow("202 (key validation pending)") << PeerAnswer::json("", 202, "Accepted") << "2"
                                                  << "2" << QStringList{"pause"} << false;
    // 403 and 422 are configuration errors. misconfigured fires once, nothing is accepted, Jin
    // still shows both entries, and the run receives a second pause call.
    QTest::newRow("403 key not valid")
        << PeerAnswer::json(
               R"({"code":"UserForbiddedToAccessSite","message":"User is unauthorized to access the site."})",
               403, "Forbidden")
        << "2"
        << "0" << QStringList{"pause", "pause"} << true;
    QTest::newRow("422 URLs of another host")
        << PeerAnswer::json("URLs don't belong to the host", 422, "Unprocessable Entity") << "2"
        << "0" << QStringList{"pause", "pause"} << true;
    // 500 and 400 count as plain failures. Jin stays 0 and the run pauses once, so the same batch
    // is sent again later.
    QTest::newRow("500: a failure, the same batch later")
        << PeerAnswer::json("", 500, "Internal Server Error") << "0"
        << "0" << QStringList{"pause"} << false;
    QTest::newRow("400 bad request: a failure") << PeerAnswer::json("", 400, "Bad Request") << "0"
                                                << "0" << QStringList{"pause"} << false;
}

void TestIndexNow::answers()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QString, jin);
    QFETCH(QString, cheng);
    QFETCH(QStringList, calls);
    QFETCH(bool, misconfigured);
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(m_peer->port());
    choose({site + u"/a.html", site + u"/b.html"});
    m_peer->route("/indexnow", answer);
    QSignalSpy misconfiguredSpy(m_step, &BatchStep::misconfigured);
    runStep();
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), jin);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), cheng);
    QCOMPARE(m_run->calls, calls);
    QCOMPARE(misconfiguredSpy.size(), misconfigured ? 1 : 0);
    if (answer.status == 403)
        QCOMPARE(misconfiguredSpy.first().at(0).toString(),
                 QStringLiteral("the engine refused it (HTTP 403): User is unauthorized to access "
                                "the site."));
    // The number of history records must match the Cheng box for every row.
    QCOMPARE(m_history->acceptedWithin(IndexNowEndpoint(pushUrl()).historyKey(), 1).size(),
             std::size_t(cheng.toULongLong()));
}

void TestIndexNow::slowDown_pausesLongerEachTime_thenSameBatchAgain()
{
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(m_peer->port());
    choose({site + u"/a.html"});
    for (int i = 0; i < 3; ++i)
        m_peer->enqueue(PeerAnswer::json("", 429, "Too Many Requests"));
    for (int i = 0; i < 4; ++i)
        runStep();
    // Each 429 asks for a slow down with a rising count; the final 200 gives an ordinary pause.
    QCOMPARE(m_run->calls, (QStringList{"slow down 1", "slow down 2", "slow down 3", "pause"}));
    QCOMPARE(submissions().size(), 4);
    // All four submissions carry the same body, showing the unaccepted batch is resent as it was.
    for (const RecordedRequest& request : submissions())
        QCOMPARE(request.body, submissions().first().body);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("1"));
    // The pause doubles from the usual one, up to an hour.
    QCOMPARE(RunControl::slowDownPauseMs(60000, 1), 60000);
    // The pause doubles on each attempt: 60000 at attempt 1 and 60000×2×2 = 240000 at attempt 3.
    // Attempt 40 would overflow far past the cap, so the result is clamped to SlowDownPauseCapMs.
    QCOMPARE(RunControl::slowDownPauseMs(60000, 3), 240000);
    QCOMPARE(RunControl::slowDownPauseMs(60000, 40), RunControl::SlowDownPauseCapMs);
}

void TestIndexNow::largeList_goesInBatchesOfTenThousand()
{
    QStringList urls;
    // 12001 URLs is one more than two thousand above the 10000 limit, so two steps send 10000 and
    // then 2001.
    for (int i = 0; i < 12001; ++i)
        urls.append(QStringLiteral("http://127.0.0.1:%1/%2.html").arg(m_peer->port()).arg(i));
    choose(urls);
    runStep();
    runStep();
    QCOMPARE(submissions().size(), 2);
    QCOMPARE(QJsonDocument::fromJson(submissions().at(0).body)
                 .object()
                 .value(QStringLiteral("urlList"))
                 .toArray()
                 .size(),
             10000);
    QCOMPARE(lastSubmission().value(QStringLiteral("urlList")).toArray().size(), 2001);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("12001"));
}

void TestIndexNow::key_isMaskedAndNeverLogged()
{
    const QString masked = PushEngines::maskedPushUrl(pushUrl());
    QVERIFY2(!masked.contains(key), qPrintable(masked));
    // The mask keeps the first two and last two characters of the key.
    QVERIFY(masked.contains(QStringLiteral("a1****f6")));
    m_peer->route("/indexnow", PeerAnswer::json(R"({"message":"bad key"})", 403, "Forbidden"));
    choose({QStringLiteral("http://127.0.0.1:%1/a.html").arg(m_peer->port())});
    runStep();
    // Changing the interface after a 403 produces more log lines, and none of them may reveal the
    // key either.
    m_fixture->guard.run([this] { m_selector->jiekouChange(); });
    QVERIFY(!m_fixture->messages().isEmpty());
    for (const QString& line : m_fixture->messages())
        QVERIFY2(!line.contains(key), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestIndexNow)
#include "test_index_now.moc"
