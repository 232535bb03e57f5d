/*
 * Tests Bing's URL submission through the real batch step against a local peer that answers on
 * Bing's paths. init builds steps, routes the quota path to a daily quota of 100, makes other
 * requests answer with a null result, and hands a fresh history and quota book to the step;
 * cleanup unhooks both before destroying them. Each test writes one line with pushUrl, runs steps,
 * then reads the requests split by path with requestsTo, the run calls, the counters, the quota
 * book and the history. verifyNoKeyIn checks that the API key never appears in logged or signalled
 * text.
 */
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/sources/HashBuckets.h"
#include "support/StepFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Searched for in logs and signal texts to check it never leaks.
const QString apiKey = QStringLiteral("Bkdd229a319a41a5c151");
const QByteArray submitPath = "/webmaster/api.svc/json/SubmitUrlbatch";
const QByteArray quotaPath = "/webmaster/api.svc/json/GetUrlSubmissionQuota";

// Builds a quota answer in Bing's shape; quota(10) gives DailyQuota 10 and MonthlyQuota 3000.
PeerAnswer quota(int daily, int monthly = 3000)
{
    return PeerAnswer::json(R"({"d":{"__type":"UrlSubmissionQuota:#Microsoft.Bing.Webmaster.Api",)"
                            R"("DailyQuota":)" +
                            QByteArray::number(daily) + R"(,"MonthlyQuota":)" +
                            QByteArray::number(monthly) + "}}");
}

// Builds a 400 answer with ErrorCode and Message, optionally inside "d": bingError(14, "X", true)
// gives {"d":{"ErrorCode":14,"Message":"X"}}.
PeerAnswer bingError(int code, const QByteArray& message, bool wrapped = false)
{
    const QByteArray error =
        R"({"ErrorCode":)" + QByteArray::number(code) + R"(,"Message":")" + message + R"("})";
    return PeerAnswer::json(wrapped ? R"({"d":)" + error + "}" : error, 400, "Bad Request");
}

} // namespace

Q_DECLARE_METATYPE(PeerAnswer)

// Bing's URL Submission API through the real step, against a local peer that plays Bing.
class TestBing : public StepTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void claims_data();
    void claims();
    void submission_isJsonToTheKeyOnlyAddress_afterTheQuota_data();
    void submission_isJsonToTheKeyOnlyAddress_afterTheQuota();
    void answers_data();
    void answers();
    void quota_askedOncePerRun_andCountedDown();
    void quota_learnedAndRespected_restGivenUp();
    void quota_dayEndsAtMidnightUtc();
    void largeList_goesInBatchesOfFiveHundred();

private:
    QString pushUrl(const QString& siteUrl = {}) const;
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void verifyNoKeyIn(const QStringList& texts) const;

    // Made per test in init and destroyed in cleanup after the step and context let go of them.
    std::unique_ptr<PushHistory> m_history;
    std::unique_ptr<QuotaBook> m_quota;
};

void TestBing::init()
{
    QVERIFY(makeSteps());
    m_peer->route(quotaPath, quota(100));
    m_peer->setDefaultAnswer(PeerAnswer::json(R"({"d":null})"));
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path());
    // The history must be able to store records, or accepted URLs would not appear in the checks.
    QVERIFY(m_history->isUsable());
    m_fixture->context.history = m_history.get();
    m_quota = std::make_unique<QuotaBook>(m_fixture->dir.path());
    m_step->setQuotaBook(m_quota.get());
}

void TestBing::cleanup()
{
    // Pointers are cleared before the objects they point to are destroyed.
    m_step->setQuotaBook(nullptr);
    m_fixture->context.history = nullptr;
    m_history.reset();
    m_quota.reset();
    m_steps.reset();
}

QString TestBing::pushUrl(const QString& siteUrl) const
{
    // The key always goes in the query; siteUrl is added only when given.
    QString url =
        m_peer->url(QString::fromUtf8(submitPath)).toString() + QStringLiteral("?apikey=") + apiKey;
    if (!siteUrl.isEmpty())
        url += QStringLiteral("&siteUrl=") + siteUrl;
    return url;
}

QList<RecordedRequest> TestBing::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_peer->requests) {
        // Only the part before '?' is compared, so requests match by path whatever their query.
        if (request.target.split('?').first() == path)
            found.append(request);
    }
    return found;
}

void TestBing::verifyNoKeyIn(const QStringList& texts) const
{
    // QVERIFY2 prints the text that held the key.
    for (const QString& text : texts)
        QVERIFY2(!text.contains(apiKey), qPrintable(text));
}

void TestBing::claims_data()
{
    QTest::addColumn<QString>("pushUrl");
    QTest::addColumn<bool>("isBing");
    QTest::newRow("Bing's address")
        << "https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch?apikey=abc" << true;
    // Path and parameter names are matched in any case, and the key may follow siteUrl.
    QTest::newRow("any case, key after the site")
        << "https://ssl.bing.com/webmaster/api.svc/JSON/submitURLbatch?siteUrl=https://a.example"
           "&ApiKey=abc"
        << true;
    // Without a key or with another method the URL is not treated as Bing's.
    QTest::newRow("no key: not Bing")
        << "https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch" << false;
    QTest::newRow("another method")
        << "https://ssl.bing.com/webmaster/api.svc/json/SubmitUrl?apikey=abc" << false;
}

void TestBing::claims()
{
    QFETCH(QString, pushUrl);
    QFETCH(bool, isBing);
    // The Bing notice appears among the kind messages only for URLs recognised as Bing's.
    const QStringList kind = PushEngines::forPushUrl(pushUrl)->kindMessages();
    QCOMPARE(kind.contains(QStringLiteral(" 系统检测到当前接口为Bing URL提交接口!")), isBing);
}

void TestBing::submission_isJsonToTheKeyOnlyAddress_afterTheQuota_data()
{
    QTest::addColumn<QString>("siteUrl"); // of the line
    QTest::addColumn<QString>("site");    // as sent
    QTest::newRow("the line's siteUrl") << "https://www.example.com/"
                                        << "https://www.example.com/";
    // Without a siteUrl the site is the first URL's origin, with no trailing slash.
    QTest::newRow("the first URL's origin") << ""
                                            << "https://www.example.com";
}

void TestBing::submission_isJsonToTheKeyOnlyAddress_afterTheQuota()
{
    QFETCH(QString, siteUrl);
    QFETCH(QString, site);
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(siteUrl), PushFixture::numberedUrls(3));
    QVERIFY(m_steps->runStep());

    // Two requests: the quota is asked first with GET, then the batch is posted.
    QCOMPARE(m_peer->requests.size(), 2);
    const RecordedRequest asked = m_peer->requests.at(0);
    QCOMPARE(asked.method, QByteArray("GET"));
    // The quota request carries the site percent-encoded, then the key.
    QCOMPARE(asked.target, quotaPath + "?siteUrl=" + QUrl::toPercentEncoding(site) +
                               "&apikey=" + apiKey.toUtf8());
    const RecordedRequest sent = m_peer->requests.at(1);
    QCOMPARE(sent.method, QByteArray("POST"));
    // The submission carries only the key in its query; the site goes in the JSON body.
    QCOMPARE(sent.target, submitPath + "?apikey=" + apiKey.toUtf8());
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    QCOMPARE(body.value(QStringLiteral("siteUrl")).toString(), site);
    QCOMPARE(body.value(QStringLiteral("urlList")).toArray().toVariantList(),
             QVariant(PushFixture::numberedUrls(3)).toList());
    QVERIFY(!sent.body.contains(apiKey.toUtf8()));
    // Three URLs accepted make Cheng "3".
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("3"));
}

void TestBing::answers_data()
{
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QStringList>("calls"); // of the run
    QTest::addColumn<QString>("jin");
    QTest::addColumn<QString>("reason"); // part of it; empty: not misconfigured
    // The quota book's daily limit after the step, starting from the 100 the peer reports.
    QTest::addColumn<qint64>("limit");   // the quota book's, after
    QTest::addColumn<int>("recorded");   // URLs in the history
    QTest::addColumn<QString>("logged"); // part of a log line
    // Five accepted URLs take 100 down to 95 and are recorded in the history.
    QTest::newRow("accepted: the quota counted down")
        << PeerAnswer::json(R"({"d":null})") << QStringList{"pause"} << "5"
        << "" << qint64(95) << 5 << " Bing接收成功5条 剩余配额为95次";
    QTest::newRow("InvalidApiKey: the line is wrong, Bing's words, no key")
        << bingError(3, "ERROR!!! InvalidApiKey " + apiKey.toUtf8())
        << QStringList{"pause", "pause"} << "5"
        << "ErrorCode 3 InvalidApiKey" << qint64(100) << 0 << "(InvalidApiKey)";
    QTest::newRow("NotAuthorized, wrapped in d")
        << bingError(14, "ERROR!!! NotAuthorized", true) << QStringList{"pause", "pause"} << "5"
        << "ErrorCode 14 NotAuthorized" << qint64(100) << 0 << "(NotAuthorized)";
    QTest::newRow("InvalidParameter")
        << bingError(8, "ERROR!!! InvalidParameter: siteUrl") << QStringList{"pause", "pause"}
        << "5"
        << "InvalidParameter: siteUrl" << qint64(100) << 0 << "(InvalidParameter)";
    // Throttling asks the run to slow down and leaves Jin at "0", so the batch is sent again.
    QTest::newRow("ThrottleUser: slow down")
        << bingError(4, "ERROR!!! ThrottleUser") << QStringList{"slow down 1"} << "0"
        << "" << qint64(100) << 0 << "(ThrottleUser)";
    QTest::newRow("ThrottleHost: slow down")
        << bingError(5, "ERROR!!! ThrottleHost") << QStringList{"slow down 1"} << "0"
        << "" << qint64(100) << 0 << "(ThrottleHost)";
    // The batch counts as passed, Jin "5", but no URL is recorded as accepted.
    QTest::newRow("InvalidUrl: the batch passed, none recorded")
        << bingError(7, "ERROR!!! InvalidUrl") << QStringList{"pause"} << "5"
        << "" << qint64(100) << 0 << "(InvalidUrl)";
    // An exceeded daily quota sets the book's limit to 0.
    QTest::newRow("daily quota exceeded: none left today")
        << bingError(2, "ERROR!!! You have exceeded your daily url submission quota : 10")
        << QStringList{"pause"} << "5"
        << "" << qint64(0) << 0 << "(UnknownError)";
    QTest::newRow("not found: the address is wrong")
        << PeerAnswer::json("", 404, "Not Found") << QStringList{"pause"} << "0"
        << "address is wrong" << qint64(100) << 0 << " Bing返回错误代码:404";
    QTest::newRow("Bing fails: the same batch after the pause")
        << PeerAnswer::json("oops", 500, "Internal Server Error") << QStringList{"pause"} << "0"
        << "" << qint64(100) << 0 << " Bing返回错误代码:500";
}

void TestBing::answers()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QStringList, calls);
    QFETCH(QString, jin);
    QFETCH(QString, reason);
    QFETCH(qint64, limit);
    QFETCH(int, recorded);
    QFETCH(QString, logged);
    // A misconfigured line is reported through this signal with a reason text.
    QSignalSpy refused(m_step, &BatchStep::misconfigured);
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), PushFixture::numberedUrls(5));
    // Only the submission takes this queued answer; the quota request is served by the route set
    // in init.
    m_peer->enqueue(answer);
    QVERIFY(m_steps->runStep());

    QCOMPARE(requestsTo(submitPath).size(), 1);
    QCOMPARE(m_run->calls, calls);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), jin);
    // The signal fires exactly when the row names a reason.
    QCOMPARE(int(refused.size()), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty()) {
        const QString said = refused.first().at(0).toString();
        QVERIFY2(said.contains(reason), qPrintable(said));
        verifyNoKeyIn({said});
    }
    const QString key = PushEngines::forPushUrl(pushUrl())->key();
    // The limit is read for the UTC day, the same day the step wrote it for.
    QCOMPARE(m_quota->limit(key, QTimeZone::utc()), limit);
    QCOMPARE(m_history->acceptedWithin(key, 1).size(), std::size_t(recorded));
    const QStringList messages = m_fixture->messages();
    QVERIFY2(std::any_of(messages.begin(), messages.end(),
                         [&](const QString& line) { return line.contains(logged); }),
             qPrintable(messages.join(u'\n')));
    verifyNoKeyIn(m_fixture->lines);
}

// The engine lives for the run: the same line's list read again is not asked about again, and
// what Bing said is counted down by what it took.
void TestBing::quota_askedOncePerRun_andCountedDown()
{
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), PushFixture::numberedUrls(5));
    QVERIFY(m_steps->runStep());
    // Selecting the same line again loads its list afresh and resets Jin to "0".
    m_fixture->panel.selected = 0;
    m_selector->jiekouChange(); // the next list of the same line
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("0"));
    QVERIFY(m_steps->runStep());

    // One quota request over two steps: the engine keeps what it learned for the run.
    QCOMPARE(requestsTo(quotaPath).size(), 1);
    QCOMPARE(requestsTo(submitPath).size(), 2);
    // Two batches of five take 100 down to 90.
    QCOMPARE(m_quota->limit(PushEngines::forPushUrl(pushUrl())->key(), QTimeZone::utc()), 90);
}

// Ten left today and 25 URLs: ten go, the rest wait for tomorrow, and the list is given up for
// quota without Bing being asked again.
void TestBing::quota_learnedAndRespected_restGivenUp()
{
    m_peer->route(quotaPath, quota(10));
    QSignalSpy ended(m_step, &BatchStep::listEnded);
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), PushFixture::numberedUrls(25));
    QVERIFY(m_steps->runStep());
    // Ten of 25 go in the first step, and "press" asks for another step.
    QCOMPARE(m_run->calls, QStringList{"press"});
    QVERIFY(m_steps->runStep());

    const QList<RecordedRequest> sent = requestsTo(submitPath);
    // The second step sends nothing: with the quota spent the list ends over quota.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(sent.first().body)
                 .object()
                 .value(QStringLiteral("urlList"))
                 .toArray()
                 .size(),
             10);
    QCOMPARE(requestsTo(quotaPath).size(), 1);
    QCOMPARE(int(ended.size()), 1);
    QCOMPARE(ended.first().at(0).value<BatchStep::ListEnd>(), BatchStep::ListEnd::OverQuota);
    const QString key = PushEngines::forPushUrl(pushUrl())->key();
    QCOMPARE(m_history->acceptedWithin(key, 1).size(), std::size_t(10));
    // The ten sent use up the day's ten, leaving 0.
    QCOMPARE(m_quota->limit(key, QTimeZone::utc()), 0);
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" 配额不足,切换下一个列表!")));
}

// None left, learned at 23:30 UTC (Beijing's next morning already): a new day at 00:30 UTC,
// though Beijing's day has not changed.
void TestBing::quota_dayEndsAtMidnightUtc()
{
    // Returns a clock fixed to the given day and UTC time, for a QuotaBook to use as its now.
    const auto at = [](int day, int hour, int minute) {
        return
            [=] { return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::utc()); };
    };
    // The book thinks it is late evening UTC; with a quota of 0 learned, no batch goes out.
    QuotaBook lateEvening(m_fixture->dir.path(), at(13, 23, 30));
    m_step->setQuotaBook(&lateEvening);
    m_peer->route(quotaPath, quota(0));
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), PushFixture::numberedUrls(5));
    QVERIFY(m_steps->runStep());
    // The step gets the test's book back before the local one goes out of scope.
    m_step->setQuotaBook(m_quota.get());
    QCOMPARE(requestsTo(submitPath).size(), 0);

    const std::unique_ptr<PushEngine> engine = PushEngines::forPushUrl(pushUrl());
    QCOMPARE(engine->quotaZone(), QTimeZone::utc());
    // Still the same UTC day, so the limit stays 0.
    QCOMPARE(
        QuotaBook(m_fixture->dir.path(), at(13, 23, 59)).limit(engine->key(), engine->quotaZone()),
        0);
    // After UTC midnight the stored 0 no longer applies and the limit reads -1.
    QCOMPARE(
        QuotaBook(m_fixture->dir.path(), at(14, 0, 30)).limit(engine->key(), engine->quotaZone()),
        -1);
}

void TestBing::largeList_goesInBatchesOfFiveHundred()
{
    m_peer->route(quotaPath, quota(10000, 10000));
    // 1203 URLs in batches of at most 500: 500, 500, then 203 over three steps.
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), PushFixture::numberedUrls(1203));
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_steps->runStep());
    QList<int> sizes;
    for (const RecordedRequest& request : requestsTo(submitPath))
        sizes.append(int(QJsonDocument::fromJson(request.body)
                             .object()
                             .value(QStringLiteral("urlList"))
                             .toArray()
                             .size()));
    QCOMPARE(sizes, (QList<int>{500, 500, 203}));
    QCOMPARE(requestsTo(quotaPath).size(), 1);
    // One quota answer of 10000 minus the 1203 sent leaves 8797.
    QCOMPARE(m_quota->limit(PushEngines::forPushUrl(pushUrl())->key(), QTimeZone::utc()), 8797);
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestBing)
#include "test_bing.moc"
