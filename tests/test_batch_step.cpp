/*
 * Drives the batch step against a local peer that answers as the push engine, over real requests.
 * Each test writes interface lines of the form "push URL|list file" plus their lists, loads them
 * through the selector, picks a line with choose, then runs steps. Checks read the peer's recorded
 * requests, the panel's counter boxes, the logged messages and the calls the step made on the run
 * (such as "press" or "pause"). init builds fresh steps for every test function and cleanup drops
 * them; tests that point the shared context at a local history set it back to null before that
 * history is destroyed.
 */
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/run/RunControl.h"
#include "support/StepFixture.h"
#include "support/TestCertificates.h"

#include <QSignalSpy>
#include <QTest>

#include <clocale>

// Lets PeerAnswer be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(PeerAnswer)

namespace {

// Lets the tests call numberedUrls(n) for a list of n URLs without the class prefix.
const auto numberedUrls = &PushFixture::numberedUrls;

} // namespace

// The step against a local peer that plays the search engine, over real requests.
class TestBatchStep : public StepTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void batches_sendEveryUrlOnce_data();
    void batches_sendEveryUrlOnce();
    void body_emptyLinesAreLeftOut();
    void onlyEmptyLinesLeft_nothingIsPosted();
    void historyNotWritten_boxOnceRunStopsAfterTheBatch();
    void body_goesOutInAnsiCodePage();
    void failure_data();
    void failure();
    void accepted_data();
    void accepted();
    void acceptedWithoutNumber_showsErrorAndKeepsProgress();
    void nothingChosen_finishesWithoutRequest();
    void unattended_rotatesOverInterfacesAndWraps();
    void unattended_linesWithOnePushUrl_eachReached();
    void unattended_singleInterface_staysOnIt();
    void unattended_placeholderLine_noticeAtEverySelectionBeforePause();
    void running_locksPanelUntilAnswer();
    void abandon_dropsAnswer();
    void typedBeyondList_readsNothingOutside();
    void pushUrlNotAUrl_failsWithoutStatus();
    void https_pushGoesOverVerifiedTls();
    void failedSelection_leavesNothingToPush();
    void listEnd_isRecordedOncePerList_data();
    void listEnd_isRecordedOncePerList();
    void listOfAnotherLine_isRefusedAndNothingSent_data();
    void listOfAnotherLine_isRefusedAndNothingSent();

private:
    void setUpInterfaces(const QList<QPair<QString, QStringList>>& interfaces);
    void choose(int index);
    void runStep();
};

void TestBatchStep::init()
{
    // A failure here fails the test function before it runs on half-built fixtures.
    QVERIFY(makeSteps());
}

void TestBatchStep::cleanup()
{
    m_steps.reset();
}

// Each pair: the path and query after the host (e.g. "urls"), and the list's lines.
void TestBatchStep::setUpInterfaces(const QList<QPair<QString, QStringList>>& interfaces)
{
    QStringList lines;
    for (int i = 0; i < interfaces.size(); ++i) {
        // Files are named by position, list0.txt, list1.txt and so on; accepted and
        // failedSelection_leavesNothingToPush rely on these names.
        const QString listName = QStringLiteral("list%1.txt").arg(i);
        lines.append(m_peer->pushUrl(interfaces.at(i).first) + u'|' + listName);
        m_fixture->writeList(listName, interfaces.at(i).second);
    }
    m_fixture->writeInterfaces(lines);
    // The selector reloads the lines only now, after the interface file and every list are
    // written.
    m_selector->jiazaijiekou();
}

// Selects a line the way the panel would, then drops what selection logged so message checks see
// only the step's own output.
void TestBatchStep::choose(int index)
{
    m_fixture->panel.selected = index;
    m_selector->jiekouChange();
    m_fixture->lines.clear();
}

void TestBatchStep::runStep()
{
    // QVERIFY in this helper returns only from the helper; the failure is recorded but the calling
    // test goes on.
    QVERIFY(m_steps->runStep());
}

void TestBatchStep::batches_sendEveryUrlOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("1998") << 1998 << QList<int>{1998};
    QTest::newRow("1999") << 1999 << QList<int>{1999};
    QTest::newRow("2000") << 2000 << QList<int>{2000};
    // A list of 2001 needs a full batch of 2000 and a second of one URL; 5000 gives 2000, 2000 and
    // 1000.
    QTest::newRow("2001") << 2001 << QList<int>{2000, 1};
    QTest::newRow("5000") << 5000 << QList<int>{2000, 2000, 1000};
}

void TestBatchStep::batches_sendEveryUrlOnce()
{
    QFETCH(int, count);
    QFETCH(QList<int>, sizes);
    const QStringList list = numberedUrls(count);
    setUpInterfaces({{QStringLiteral("urls"), list}});
    choose(0);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 100));

    QStringList jinAfterEach;
    // Steps repeat while the run is only told "press", which means more is left; the first other
    // answer ends the loop and must be exactly one "pause". For 5000 URLs that is press, press,
    // pause.
    do {
        m_run->calls.clear();
        runStep();
        jinAfterEach.append(m_fixture->panel.boxes[CounterBox::Jin]);
    } while (m_run->calls == QStringList{QStringLiteral("press")});
    QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});

    // The batch sizes, each batch's first URL and the counter after each step are checked
    // together: for 5000 the Jin box reads 2000, 4000, then 5000.
    QCOMPARE(m_peer->requests.size(), sizes.size());
    QStringList sent;
    int start = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QList<QByteArray> lines = m_peer->requests.at(i).bodyLines();
        QCOMPARE(lines.size(), sizes.at(i));
        QCOMPARE(QString::fromUtf8(lines.first()), list.at(start));
        start += sizes.at(i);
        QCOMPARE(jinAfterEach.at(i), QString::number(std::min(start, count)));
        for (const QByteArray& line : lines)
            sent.append(QString::fromUtf8(line));
    }
    QCOMPARE(sent, list); // every URL exactly once, in order
    // Each answer reports one success, so Cheng equals the number of requests, for example "3" for
    // the 5000 row.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], QString::number(sizes.size()));

    // After the pause the list is found finished.
    m_run->calls.clear();
    // Lines are cleared so the check below sees only the finishing step's message.
    m_fixture->lines.clear();
    runStep();
    QCOMPARE(m_peer->requests.size(), sizes.size());
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次推送完成!")});
}

void TestBatchStep::body_emptyLinesAreLeftOut()
{
    // Blanks at 0, 1 and 3 come before and among the first URLs; index 2 is the first real URL.
    QStringList list = numberedUrls(2003);
    list[0] = QString();
    list[1] = QString();
    list[3] = QString();
    list[2000] = QString(); // head of the second batch
    setUpInterfaces({{QStringLiteral("urls"), list}});
    choose(0);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 100));
    runStep();
    runStep();
    QCOMPARE(m_peer->requests.size(), 2);
    const QByteArray first = m_peer->requests.at(0).body;
    QVERIFY(
        first.startsWith(QByteArray(list.at(2).toUtf8() + "\r\n" + list.at(4).toUtf8() + "\r\n")));
    // No CRLF pair anywhere means no empty line was posted inside the batch either.
    QVERIFY(!first.contains("\r\n\r\n"));
    // A batch starts at a URL: the first takes lines 2 to 2001, the second what is left.
    QVERIFY(first.endsWith(QByteArray(list.at(1999).toUtf8() + "\r\n" + list.at(2001).toUtf8())));
    // The last line of the list goes without a trailing CRLF.
    QCOMPARE(m_peer->requests.at(1).body, list.at(2002).toUtf8());
    QCOMPARE(m_peer->requests.at(0).header("User-Agent"), "curl/7.12.1");
    QCOMPARE(m_peer->requests.at(0).header("Content-Type"), "text/plain; charset=ISO-8859-1");
    // The query goes out exactly as the line gives it, with the site's colon and slashes not
    // percent-encoded.
    QCOMPARE(m_peer->requests.at(0).target,
             "/urls?site=https://www.example.com&token=Ab12Cd34Ef56Gh78");
}

// An empty body would be refused every day ("empty content"): blank lines are never posted.
void TestBatchStep::onlyEmptyLinesLeft_nothingIsPosted()
{
    setUpInterfaces({{QStringLiteral("urls"), {QString(), QString(), QString()}}});
    choose(0);
    // Zong counts blank lines too, so three empty lines give "3".
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Zong], QStringLiteral("3"));
    runStep();
    QVERIFY(m_peer->requests.isEmpty());
    // Jin moves past the blanks to the end of the list although no request went out.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("3"));
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次推送完成!")});
}

// What an answered batch taught cannot be kept: the error box once, the run stops, and the
// batch counts as sent (a new start goes on after it, never sending it again).
void TestBatchStep::historyNotWritten_boxOnceRunStopsAfterTheBatch()
{
    // A directory under the history's file name makes the history unable to store anything.
    QVERIFY(QDir(m_fixture->dir.path()).mkdir(QString::fromLatin1(PushHistory::FileName)));
    PushHistory history(m_fixture->dir.path()); // a folder where its file should be
    QVERIFY(!history.isUsable());
    // The context points at this local history only for the step; it is set back to null right
    // after so nothing keeps the address of a destroyed object.
    m_fixture->context.history = &history;
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(2500)}});
    choose(0);
    // The answer reports 2000 accepted, matching the first batch of the 2500-URL list.
    m_peer->setDefaultAnswer(PeerAnswer::accepted(2000, 100));
    QSignalSpy failed(m_step, &BatchStep::localFilesFailed);
    m_run->calls.clear();
    runStep();
    m_fixture->context.history = nullptr;
    QCOMPARE(failed.size(), 1);
    QCOMPARE(m_fixture->boxes.shown.size(), 1);
    QVERIFY2(m_fixture->boxes.shown.first().text.contains(u"push history"),
             qPrintable(m_fixture->boxes.shown.first().text));
    // No press and no pause: the run is stopped instead of going on.
    QVERIFY(m_run->calls.isEmpty());
    // The answered batch of 2000 counts as sent, so a new start resumes at URL 2001.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("2000"));
    QCOMPARE(m_peer->requests.size(), 1);
}

void TestBatchStep::body_goesOutInAnsiCodePage()
{
    // The locale name is copied because the pointer setlocale returns may be overwritten by the
    // next call.
    const QByteArray saved = std::setlocale(LC_CTYPE, nullptr);
    // Both spellings of the locale are tried; machines without either skip the test.
    if (!std::setlocale(LC_CTYPE, "zh_CN.GBK") && !std::setlocale(LC_CTYPE, "zh_CN.gbk"))
        QSKIP("no GBK locale on this machine");
    setUpInterfaces(
        {{QStringLiteral("urls"),
          {QStringLiteral("https://www.example.com/接口.html"), QStringLiteral("u2")}}});
    choose(0);
    runStep();
    // The locale is restored before the comparison, so a failing QCOMPARE that returns early
    // cannot leave the process in it.
    std::setlocale(LC_CTYPE, saved.constData());
    // The non-ASCII part of the path must arrive in the locale's multibyte encoding rather than
    // UTF-8; the second URL follows after CRLF.
    QCOMPARE(m_peer->requests.first().body,
             QByteArray("https://www.example.com/\xBD\xD3\xBF\xDA.html\r\nu2"));
}

void TestBatchStep::failure_data()
{
    // Columns: the peer's answer, the exact messages logged, the Jin box afterwards (it starts at
    // "4"), and the run calls.
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("jin");
    QTest::addColumn<QStringList>("calls");

    const QString failed = QStringLiteral(" 本次提交失败或错误!");
    const QString quota = QStringLiteral(" 配额不足,切换下一个列表!");
    const QStringList reselected{QStringLiteral(" 当前选择的接口序号为:0"),
                                 QStringLiteral(" 系统检测到当前接口为默认推送接口!")};
    const QStringList pause{QStringLiteral("pause")};
    const QStringList pauseTwice{QStringLiteral("pause"), QStringLiteral("pause")};
    auto code = [](int value) { return QStringLiteral(" 百度返回错误代码:%1").arg(value); };
    auto reason = [](const char* text) -> QString {
        return QStringLiteral(" 错误原因:") + QString::fromLatin1(text);
    };
    const QString misconfigured = QStringLiteral(" 接口配置错误,切换下一个列表!");
    const QString wrongAddress = QStringLiteral(" 推送地址配置错误,请检查接口.txt中的推送地址!");

    // Over quota the list is given up: Jin jumps to the list's end, "10", and the run is paused
    // twice.
    QTest::newRow("400 over quota")
        << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}", 400, "Bad Request")
        << QStringList{code(400), quota, failed} << "10" << pauseTwice;
    // A refused token marks the line misconfigured: the engine's message is logged, Jin goes to
    // "10" and the run pauses twice.
    QTest::newRow("401 token") << PeerAnswer::json(
                                      "{\"error\":401,\"message\":\"token is not valid\"}", 401,
                                      "Unauthorized")
                               << QStringList{code(401),
                                              QStringLiteral(" 百度返回信息:token is not valid"),
                                              misconfigured, failed}
                               << "10" << pauseTwice;
    // A server error keeps Jin at "4", so the same batch is sent after the single pause.
    QTest::newRow("500") << PeerAnswer::json(
                                "{\"error\":500,\"message\":\"internal error, please try later\"}",
                                500, "Internal Server Error")
                         << QStringList{code(500), reason("HTTP/1.1 500 Internal Server Error"),
                                        failed}
                         << "4" << pause;
    // The redirect is not followed; failure checks that only one request reaches the peer.
    PeerAnswer redirect = PeerAnswer::json("", 302, "Found");
    redirect.extraHeaders = {{"Location", "/"}};
    QTest::newRow("302") << redirect << QStringList{code(302), reason("HTTP/1.1 302 Found"), failed}
                         << "4" << pause;
    QTest::newRow("404: the push URL's address is wrong")
        << PeerAnswer::json("not here", 404, "Not Found")
        << QStringList{code(404), reason("HTTP/1.1 404 Not Found"), wrongAddress, failed} << "4"
        << pause;
    // A 200 whose body is not the expected JSON counts as a failure without an error code line.
    QTest::newRow("200 not json") << PeerAnswer::json("<html>busy</html>") << QStringList{failed}
                                  << "4" << pause;
    // The key is matched with its exact case, so "Success" does not count as accepted.
    QTest::newRow("200 capitalised Success")
        << PeerAnswer::json("{\"Success\":2}") << QStringList{failed} << "4" << pause;
    // No answer: the list is read again, and the batch that failed is the next one (not the
    // list's start, which would cost the quota of what was accepted already).
    QTest::newRow("closed connection")
        << PeerAnswer::closeConnection()
        << QStringList{code(-1), reason("Connection closed gracefully.")} + reselected +
               QStringList{failed}
        << "4" << pause;
    // With the short time-outs set in failure, the stall ends in the read time-out message after
    // the list is read again.
    QTest::newRow("stall past read time-out")
        << PeerAnswer::stall()
        << QStringList{code(-1), reason("Read timed out.")} + reselected + QStringList{failed}
        << "4" << pause;
}

void TestBatchStep::failure()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, jin);
    QFETCH(QStringList, calls);

    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(10)}});
    choose(0);
    // Jin "4" of a 10-URL list means the batch holds URLs 5 to 10, the 6 lines checked below.
    m_fixture->panel.boxes[CounterBox::Jin] = QStringLiteral("4");
    m_fixture->panel.boxes[CounterBox::Cheng] = QStringLiteral("3");
    m_peer->setDefaultAnswer(answer);
    // Short time-outs keep the stall row to a fraction of a second.
    m_step->setTimeouts(2000, 300);
    runStep();
    QCOMPARE(m_fixture->messages(), messages);
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], jin);
    // No failure adds to Cheng.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], QStringLiteral("3"));
    QCOMPARE(m_run->calls, calls);
    QVERIFY(m_fixture->boxes.shown.isEmpty());
    QCOMPARE(m_peer->requests.first().bodyLines().size(), 6);
    // The batch went out once, also when the connection dropped without an answer.
    QTest::qWait(100);
    QCOMPARE(m_peer->requests.size(), 1);
}

void TestBatchStep::accepted_data()
{
    // query is appended to the push URL; cheng is the box after the step, starting from "5".
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("cheng");
    QTest::addColumn<QString>("message");
    // Cheng grows by the reported successes: 5 plus 2 gives "7".
    QTest::newRow("plain") << "" << QByteArray("{\"remain\":98,\"success\":2}") << "7"
                           << QStringLiteral(" 本次提交成功2条 剩余配额为98次");
    QTest::newRow("with arrays")
        << "" << QByteArray("{\"remain\":3000,\"success\":0,\"not_same_site\":[\"https://x/1\"]}")
        << "5" << QStringLiteral(" 本次提交成功0条 剩余配额为3000次");
    // The mip and batch rows use suffixed keys; the two mip rows show that key order in the JSON
    // does not matter, 5 plus 20 giving "25".
    QTest::newRow("mip success first")
        << "&type=mip" << QByteArray("{\"success_mip\":20,\"remain_mip\":9980}") << "25"
        << QStringLiteral(" 本次提交成功20条 剩余配额为9980次");
    QTest::newRow("mip remain first")
        << "&type=mip" << QByteArray("{\"remain_mip\":9980,\"success_mip\":20}") << "25"
        << QStringLiteral(" 本次提交成功20条 剩余配额为9980次");
    QTest::newRow("batch") << "&type=batch"
                           << QByteArray("{\"success_batch\":3,\"remain_batch\":4999960}") << "8"
                           << QStringLiteral(" 本次提交成功3条 剩余配额为4999960次");
}

void TestBatchStep::accepted()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, answer);
    QFETCH(QString, cheng);
    QFETCH(QString, message);
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    // The line written by setUpInterfaces is replaced with one carrying the row's query, then
    // reloaded before choosing.
    m_fixture->writeInterfaces(
        {m_peer->pushUrl(QStringLiteral("urls"), query) + QStringLiteral("|list0.txt")});
    m_selector->jiazaijiekou();
    choose(0);
    m_fixture->panel.boxes[CounterBox::Cheng] = QStringLiteral("5");
    m_peer->enqueue(PeerAnswer::json(answer));
    runStep();
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], cheng);
    QCOMPARE(m_fixture->messages(), QStringList{message});
    // The whole list of three fits one batch, so Jin reaches "3" and the run is paused.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("3"));
    QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});
}

void TestBatchStep::acceptedWithoutNumber_showsErrorAndKeepsProgress()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    choose(0);
    // An answer with no number for the success count ends in the error box below.
    m_peer->enqueue(PeerAnswer::json("success"));
    runStep();
    QCOMPARE(m_fixture->boxes.texts(), QStringList{QStringLiteral("List index out of bounds (1)")});
    // Neither counter moves, so the batch is not counted as sent.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("0"));
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], QStringLiteral("0"));
    QVERIFY(m_run->calls.isEmpty());
    QVERIFY(!m_step->isRunning());
}

void TestBatchStep::nothingChosen_finishesWithoutRequest()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    // No line was chosen, so the step finishes without contacting the peer.
    runStep();
    QVERIFY(m_peer->requests.isEmpty());
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次推送完成!")});
    QVERIFY(m_run->calls.isEmpty());

    // A counter that is no number ends the step in the error box.
    m_fixture->panel.boxes[CounterBox::Jin] = QStringLiteral("x");
    runStep();
    QCOMPARE(m_fixture->boxes.texts(),
             QStringList{QStringLiteral("'x' is not a valid integer value.")});
}

void TestBatchStep::unattended_rotatesOverInterfacesAndWraps()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(2)},
                     {QStringLiteral("update"), {}},
                     {QStringLiteral("del"), numberedUrls(1)}});
    // In unattended mode each step moves on to the next line instead of staying on the chosen one.
    m_fixture->panel.unattended = true;
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 50));

    // Nothing chosen yet: the first step moves on to the interface after index 0.
    const QList<QPair<int, QString>> expected = {
        {1, QString()},              // empty list: no request, straight on
        {2, QString()},              // selected, pause
        {2, QStringLiteral("/del")}, // its one URL
        {0, QString()},              // wrap-around after the last interface
        {0, QStringLiteral("/urls")},
    };
    // Every step ends in exactly one pause, with or without a request.
    for (const auto& [index, path] : expected) {
        const auto before = m_peer->requests.size();
        m_run->calls.clear();
        runStep();
        QCOMPARE(m_fixture->context.currentIndex, index);
        QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});
        if (path.isEmpty()) {
            QCOMPARE(m_peer->requests.size(), before);
        } else {
            QCOMPARE(m_peer->requests.size(), before + 1);
            // The path must be followed by the query, so "/del" cannot match a longer path.
            QVERIFY(m_peer->requests.last().target.startsWith(QByteArray(path.toLatin1() + '?')));
        }
    }
    // The panel's selection follows the rotation back to the first line.
    QCOMPARE(m_fixture->panel.selected, 0);
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" 系统检测到当前接口为默认删除接口!")));
}

// Lines that push to one URL (a site's several lists) are each reached in turn, and a list
// read again after a lost connection is the failed line's own.
void TestBatchStep::unattended_linesWithOnePushUrl_eachReached()
{
    const QString first = QStringLiteral("https://www.example.com/first.html");
    const QString second = QStringLiteral("https://www.example.com/second.html");
    // Both lines use the same push URL but different lists.
    setUpInterfaces({{QStringLiteral("urls"), {first}}, {QStringLiteral("urls"), {second}}});
    m_fixture->panel.unattended = true;
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 50));
    const QList<QPair<int, QString>> expected = {
        {1, QString()}, // nothing chosen: the line after index 0
        {1, second},    // its list, not the first line's
        {0, QString()}, // wrap-around
        {0, first},
    };
    for (const auto& [index, url] : expected) {
        const auto before = m_peer->requests.size();
        runStep();
        QCOMPARE(m_fixture->context.currentIndex, index);
        QCOMPARE(m_peer->requests.size(), before + (url.isEmpty() ? 0 : 1));
        if (!url.isEmpty())
            QCOMPARE(m_peer->requests.last().bodyLines(), QList<QByteArray>{url.toUtf8()});
    }

    m_fixture->panel.unattended = false;
    choose(1);
    m_peer->setDefaultAnswer(PeerAnswer::closeConnection());
    runStep();
    QCOMPARE(m_fixture->context.currentIndex, 1);
    QCOMPARE(m_fixture->context.pushList.at(0), second);
}

void TestBatchStep::unattended_singleInterface_staysOnIt()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(1)}});
    m_fixture->panel.unattended = true;
    // With one line, the unattended move lands on that same line.
    runStep();
    QCOMPARE(m_fixture->context.currentIndex, 0);
    QCOMPARE(m_fixture->messages().value(0), QStringLiteral(" 当前选择的接口序号为:0"));
    // Selection in this step fills Zong from the one-URL list.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Zong], QStringLiteral("1"));
}

void TestBatchStep::unattended_placeholderLine_noticeAtEverySelectionBeforePause()
{
    m_fixture->writeList(QStringLiteral("list0.txt"), {});
    // The second line is a placeholder that cannot be pushed; selecting it shows a box.
    m_fixture->writeInterfaces(
        {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|list0.txt"),
         QStringLiteral("接口1|list.txt #配置后请删除此行!")});
    m_selector->jiazaijiekou();
    // Boxes shown while loading are cleared so the count below starts at zero.
    m_fixture->boxes.shown.clear();
    m_fixture->panel.unattended = true;
    QStringList callsWhileOpen;
    // The run's calls are captured at the moment the box is open.
    m_fixture->boxes.whileOpen = [&](const MessageBoxRequest&) { callsWhileOpen = m_run->calls; };
    for (int step = 1; step <= 3; ++step) {
        runStep();
        QCOMPARE(m_fixture->boxes.shown.size(), step);
        // The box of each step is shown before that step pauses the run.
        QVERIFY(callsWhileOpen.size() < m_run->calls.size()); // the pause comes after the box
    }
    QCOMPARE(m_fixture->context.currentIndex, 0);
}

void TestBatchStep::running_locksPanelUntilAnswer()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    choose(0);
    m_peer->enqueue(PeerAnswer::accepted(3, 10));
    QSignalSpy finished(m_step, &BatchStep::stepFinished);
    // post_tijiao returns before the answer, so the running state can be read while the request is
    // out.
    m_step->post_tijiao();
    QVERIFY(m_step->isRunning());
    QVERIFY(m_fixture->panel.stepRunning);
    // Up to ten seconds for the answer and the finished signal.
    QVERIFY(finished.wait(10000));
    QVERIFY(!m_step->isRunning());
    QVERIFY(!m_fixture->panel.stepRunning);
}

void TestBatchStep::abandon_dropsAnswer()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    choose(0);
    // The peer never answers, so only abandon can end the step.
    m_peer->enqueue(PeerAnswer::stall());
    QSignalSpy finished(m_step, &BatchStep::stepFinished);
    m_step->post_tijiao();
    // Waits until the request is at the peer, so abandon comes while it is in flight.
    QTRY_COMPARE(m_peer->requests.size(), 1);
    m_step->abandon();
    QVERIFY(!m_fixture->panel.stepRunning);
    // After abandon the stalled answer produces no finished signal, no log line and no run call.
    QVERIFY(!finished.wait(500));
    QVERIFY(m_fixture->lines.isEmpty());
    QVERIFY(m_run->calls.isEmpty());
}

// The operator may type counters that do not describe the list; nothing outside it is read.
void TestBatchStep::typedBeyondList_readsNothingOutside()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    choose(0);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 10));
    // Zong says 5000 although the list has 3; only the three lines are sent.
    m_fixture->panel.boxes[CounterBox::Zong] = QStringLiteral("5000");
    runStep();
    QCOMPARE(m_peer->requests.size(), 1);
    QCOMPARE(m_peer->requests.first().bodyLines().size(), 3);
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("3"));
    // Zong still says more is left, so the run is told "press".
    QCOMPARE(m_run->calls, QStringList{QStringLiteral("press")});
    m_fixture->lines.clear();
    runStep(); // the list has nothing more
    QCOMPARE(m_peer->requests.size(), 1);
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次推送完成!")});

    // A negative Jin is treated as the list's start: the whole list of three is sent again.
    m_fixture->panel.boxes[CounterBox::Jin] = QStringLiteral("-7");
    m_fixture->panel.boxes[CounterBox::Zong] = QStringLiteral("3");
    runStep();
    QCOMPARE(m_peer->requests.size(), 2);
    QCOMPARE(m_peer->requests.last().bodyLines().size(), 3);
}

void TestBatchStep::pushUrlNotAUrl_failsWithoutStatus()
{
    m_fixture->writeList(QStringLiteral("list0.txt"), numberedUrls(2));
    // The push URL part is plain text with no scheme, so no request can be made.
    m_fixture->writeInterfaces({QStringLiteral("接口1|list0.txt")});
    m_selector->jiazaijiekou();
    choose(0);
    runStep();
    // The failure is logged with code -1, the reason, the address notice, the reselected line and
    // the failure line.
    QCOMPARE(m_fixture->messages(),
             (QStringList{QStringLiteral(" 百度返回错误代码:-1"),
                          QStringLiteral(" 错误原因:Unsupported URL: 接口1"),
                          QStringLiteral(" 推送地址配置错误,请检查接口.txt中的推送地址!"),
                          QStringLiteral(" 当前选择的接口序号为:0"),
                          QStringLiteral(" 本次提交失败或错误!")}));
    QCOMPARE(m_run->calls, QStringList{QStringLiteral("pause")});
    QVERIFY(m_peer->requests.isEmpty());
}

void TestBatchStep::https_pushGoesOverVerifiedTls()
{
    TestCertificates certificates;
    QVERIFY(certificates.create());
    // m_peer points at this peer, which listens with TLS using the certificate made just above.
    PushEnginePeer tlsPeer;
    m_peer = &tlsPeer;
    QVERIFY(m_peer->listenTls(certificates.server, certificates.serverKey));
    m_peer->setDefaultAnswer(PeerAnswer::accepted(3, 97));
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}});
    choose(0);
    // The extra authority lets the step verify the peer's certificate.
    m_step->setExtraCaCertificates({certificates.authority});
    runStep();
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次提交成功3条 剩余配额为97次")});
    QCOMPARE(m_peer->requests.size(), 1);
    QCOMPARE(m_peer->requests.first().bodyLines().size(), 3);
}

// A's list must never go to B's URL (B may be a delete interface).
void TestBatchStep::failedSelection_leavesNothingToPush()
{
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}, {QStringLiteral("del"), {}}});
    QVERIFY(QFile::remove(m_fixture->path(QStringLiteral("list1.txt"))));
    choose(0);
    m_fixture->panel.selected = 1;
    m_fixture->guard.run([this] { m_selector->jiekouChange(); });
    QCOMPARE(m_fixture->boxes.shown.size(), 1);
    m_fixture->lines.clear();
    runStep();
    QVERIFY(m_peer->requests.isEmpty());
    QCOMPARE(m_fixture->messages(), QStringList{QStringLiteral(" 本次推送完成!")});
}

void TestBatchStep::listOfAnotherLine_isRefusedAndNothingSent_data()
{
    // Three ways the current line can stop matching the line the list was read for.
    QTest::addColumn<QString>("change");
    QTest::newRow("another line is current") << "index";
    QTest::newRow("the line now names another push URL") << "push url";
    QTest::newRow("the line now names another list") << "list";
}

// However the current line came to differ from the one the list was read for, the list is
// not pushed: a push list must never reach a delete interface.
void TestBatchStep::listOfAnotherLine_isRefusedAndNothingSent()
{
    QFETCH(QString, change);
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(3)}, {QStringLiteral("del"), {}}});
    choose(0);
    if (change == u"index") {
        // The index moves to the "del" line directly; Zong is set so the step has URLs it could
        // send.
        m_fixture->context.currentIndex = 1;
        m_fixture->panel.setBoxText(CounterBox::Zong, QStringLiteral("3"));
    } else {
        const QString other =
            change == u"list"
                ? m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|list1.txt")
                : m_peer->pushUrl(QStringLiteral("del")) + QStringLiteral("|list0.txt");
        m_fixture->writeInterfaces({other});
        m_selector->jiazaijiekou();
    }
    runStep();
    QVERIFY(m_peer->requests.isEmpty());
    QCOMPARE(m_fixture->boxes.shown.size(), 1);
    // The refusal is shown in one box and the step is not left running.
    QVERIFY(m_fixture->boxes.shown.first().text.contains(QStringLiteral("not read for")));
    QVERIFY(!m_step->isRunning());
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestBatchStep)
#include "test_batch_step.moc"

// How each list ended stays in the history for the statistics: the first word of a list (a
// list given up for quota is then found finished by the next step), and the engine's reason.
void TestBatchStep::listEnd_isRecordedOncePerList_data()
{
    // outcome is the outcome name recorded in the history; detail must be found inside the
    // recorded detail.
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("detail");

    // An empty detail is contained in any text, so that check always passes for these rows.
    QTest::newRow("went through") << PeerAnswer::accepted(10, 90) << "accepted"
                                  << "";
    QTest::newRow("over quota") << PeerAnswer::json("{\"error\":400,\"message\":\"over quota\"}",
                                                    400, "Bad Request")
                                << "over-quota"
                                << "";
    QTest::newRow("refused token")
        << PeerAnswer::json("{\"error\":401,\"message\":\"token is not valid\"}", 401,
                            "Unauthorized")
        << "misconfigured"
        << "token is not valid";
    // For a failing engine the detail holds the HTTP status.
    QTest::newRow("failing engine")
        << PeerAnswer::json("{\"error\":500,\"message\":\"internal error\"}", 500,
                            "Internal Server Error")
        << "failed"
        << "500";
}

void TestBatchStep::listEnd_isRecordedOncePerList()
{
    QFETCH(PeerAnswer, answer);
    QFETCH(QString, outcome);
    QFETCH(QString, detail);

    // A real history and quota book in the temporary folder let the recorded list end be read
    // back.
    PushHistory history(m_fixture->dir.path());
    m_fixture->context.history = &history;
    QuotaBook quota(m_fixture->dir.path());
    m_step->setQuotaBook(&quota);
    // Giving up after a single failure lets six steps reach the end of the list in every row.
    m_step->setFailuresBeforeGivingUp(1);
    setUpInterfaces({{QStringLiteral("urls"), numberedUrls(10)}});
    choose(0);
    m_peer->setDefaultAnswer(answer);
    // Over quota, the batch is halved down to one URL before the list is given up; then the
    // next step finds the list ended (given up or done): the first word stays.
    for (int step = 0; step < 6; ++step)
        runStep();
    const std::optional<PushHistory::RunEnd> end =
        history.lastRunEnd(InterfaceSelector::recordName(m_fixture->context.interfaces.entry(0)));
    QVERIFY(end);
    QCOMPARE(PushHistory::outcomeName(end->outcome), outcome);
    QVERIFY2(end->detail.contains(detail), qPrintable(end->detail));
    QVERIFY(!end->detail.contains(u'?') || detail.isEmpty()); // no token in the recorded name
    // Unhooked before the local history is destroyed.
    m_fixture->context.history = nullptr;
}
