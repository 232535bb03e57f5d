/*
 * Drives a PushRun over the step fixture's selector and peer. Button1Click arms the click
 * countdown, clickTimer starts a batch step, armPause and dengTimer open and close the pause, and
 * stop ends a waiting step. Tests call the timer slots directly or shrink both timers with
 * setScale so a whole list runs in milliseconds. They then check the timers' state, the requests
 * the peer received, and the messages and counter boxes the fixture recorded. The stop tick takes
 * effect at the next press rather than at once.
 */
#include "push/run/PushRun.h"
#include "support/StepFixture.h"

#include <QSignalSpy>
#include <QTest>

class TestPushRun : public StepTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stopTicked_refusesPress();
    void press_armsClickWithInterval();
    void pressTwice_keepsOneCountdown_newIntervalRestarts();
    void badInterval_data();
    void badInterval();
    void badIntervalWhenClickFires_stepDoesNotRun();
    void pressDuringPause_armsClickBesideIt();
    void whileStepWaits_noSecondStep();
    void wholeList_runsBatchesThenPausesThenFinishes();
    void stopTickedMidRun_stopsAtNextPress();

private:
    void setUpList(int count);

    std::unique_ptr<PushRun> m_pushRun; // with a step of its own, over m_steps' folder
};

void TestPushRun::init()
{
    // makeSteps builds what the PushRun below is made over; the test stops here if it fails.
    QVERIFY(makeSteps());
    m_pushRun = std::make_unique<PushRun>(m_fixture->context, *m_selector);
}

void TestPushRun::cleanup()
{
    // The run goes first, before the steps it was built over.
    m_pushRun.reset();
    m_steps.reset();
}

void TestPushRun::setUpList(int count)
{
    QStringList urls;
    for (int i = 0; i < count; ++i)
        urls.append(QStringLiteral("https://www.example.com/%1.html").arg(i));
    // count numbered URLs become the list of the only interface line, which points at the peer.
    m_fixture->chooseOnlyInterface(*m_selector, m_peer->pushUrl(QStringLiteral("urls")), urls);
}

void TestPushRun::stopTicked_refusesPress()
{
    // With stop ticked, a press only shows the stop message and arms neither the click countdown
    // nor the pause.
    m_fixture->panel.stop = true;
    m_pushRun->Button1Click();
    QCOMPARE(m_fixture->messages(),
             QStringList{QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!")});
    QVERIFY(!m_pushRun->click().isEnabled());
    QVERIFY(!m_pushRun->deng().isEnabled());
}

void TestPushRun::press_armsClickWithInterval()
{
    // Jian is read in seconds: 7 gives a 7000 ms click interval, and a press sends nothing by
    // itself.
    m_fixture->panel.boxes[CounterBox::Jian] = QStringLiteral("7");
    m_pushRun->Button1Click();
    QVERIFY(m_pushRun->click().isEnabled());
    QCOMPARE(m_pushRun->click().interval(), 7000);
    QVERIFY(m_fixture->lines.isEmpty());
}

void TestPushRun::pressTwice_keepsOneCountdown_newIntervalRestarts()
{
    m_pushRun->Button1Click();
    // 200 ms into the countdown, a second press must leave it running. At most 4850 ms may remain,
    // which allows 50 ms of slack; a restart would show the full interval again.
    QTest::qWait(200);
    m_pushRun->Button1Click();
    QVERIFY(m_pushRun->click().remainingTime() <= 4850);

    m_fixture->panel.boxes[CounterBox::Jian] = QStringLiteral("10");
    // A different interval does restart it: about 10000 ms remain, so more than 9000.
    m_pushRun->Button1Click();
    QVERIFY(m_pushRun->click().remainingTime() > 9000);
}

void TestPushRun::badInterval_data()
{
    QTest::addColumn<QString>("jian");
    QTest::addColumn<QString>("error");
    // The rows cover text that is no integer, zero, a negative number, and 2147484. 2147484 s
    // would be 2147484000 ms, which no longer fits in a signed 32-bit int, while 2147483 s gives
    // 2147483000 ms, below 2147483647.
    QTest::newRow("not a number") << "abc" << QStringLiteral("'abc' is not a valid integer value.");
    QTest::newRow("zero") << "0"
                          << QStringLiteral("间隔时间必须是1到2147483之间的整数秒,当前为'0'");
    QTest::newRow("negative") << "-3"
                              << QStringLiteral("间隔时间必须是1到2147483之间的整数秒,当前为'-3'");
    QTest::newRow("too large for a period")
        << "2147484" << QStringLiteral("间隔时间必须是1到2147483之间的整数秒,当前为'2147484'");
}

void TestPushRun::badInterval()
{
    QFETCH(QString, jian);
    QFETCH(QString, error);
    m_fixture->panel.boxes[CounterBox::Jian] = jian;
    // Run inside the fixture's guard. The only box shown must carry exactly the expected text, and
    // the countdown must stay off.
    m_fixture->guard.run([this] { m_pushRun->Button1Click(); });
    QCOMPARE(m_fixture->boxes.texts(), QStringList{error});
    QVERIFY(!m_pushRun->click().isEnabled());
}

void TestPushRun::badIntervalWhenClickFires_stepDoesNotRun()
{
    setUpList(3);
    // setScale(0.001) shortens the countdown to a thousandth, so it fires within milliseconds.
    m_pushRun->click().setScale(0.001);
    m_pushRun->Button1Click();
    // The interval turns bad only after the press. The error appears when the countdown fires, so
    // the interval is checked again at that point.
    m_fixture->panel.boxes[CounterBox::Jian] = QStringLiteral("x");
    QTRY_COMPARE(m_fixture->boxes.shown.size(), 1);
    QVERIFY(!m_pushRun->click().isEnabled());
    // A short wait gives a wrongly started step time to reach the peer; no request may arrive.
    QTest::qWait(50);
    QVERIFY(m_peer->requests.isEmpty());
}

void TestPushRun::pressDuringPause_armsClickBesideIt()
{
    setUpList(3);
    // armPause enables the deng timer as if a pause between batches had begun.
    m_pushRun->armPause();
    m_pushRun->Button1Click();
    QVERIFY(m_pushRun->deng().isEnabled());
    QVERIFY(m_pushRun->click().isEnabled());
    const int remaining = m_pushRun->click().remainingTime();
    m_pushRun->dengTimer(); // the pause ends: one more press, no second countdown
    QVERIFY(!m_pushRun->deng().isEnabled());
    // A remainingTime no larger than before shows the countdown was left running, not restarted.
    QVERIFY(m_pushRun->click().remainingTime() <= remaining);
}

void TestPushRun::whileStepWaits_noSecondStep()
{
    setUpList(3);
    // The peer never answers, so the first step keeps waiting; timeouts of 5 s hold it there for
    // the whole test.
    m_peer->setDefaultAnswer(PeerAnswer::stall());
    m_pushRun->step().setTimeouts(5000, 5000);
    // clickTimer fires the countdown's slot directly, starting a step without a press.
    m_pushRun->clickTimer();
    QTRY_COMPARE(m_peer->requests.size(), 1);
    QVERIFY(m_pushRun->step().isRunning());

    // While the step waits, a press arms nothing, and firing either timer slot starts no second
    // request.
    m_pushRun->Button1Click();
    QVERIFY(!m_pushRun->click().isEnabled());
    m_pushRun->clickTimer();
    m_pushRun->dengTimer();
    // With the stop box ticked, a press says so, as at any other time, and still starts nothing.
    m_fixture->panel.stop = true;
    m_pushRun->Button1Click();
    QCOMPARE(m_fixture->messages().last(),
             QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!"));
    QVERIFY(!m_pushRun->click().isEnabled());
    QTest::qWait(100);
    QCOMPARE(m_peer->requests.size(), 1);
    // stop ends the waiting step rather than letting its timeouts run out.
    m_pushRun->stop();
    QVERIFY(!m_pushRun->step().isRunning());
}

// 3000 URLs with shortened timers: 2000 and 1000, then the pause, then the list is finished.
void TestPushRun::wholeList_runsBatchesThenPausesThenFinishes()
{
    // 3000 URLs give two requests, of 2000 and 1000.
    setUpList(3000);
    m_peer->setDefaultAnswer(PeerAnswer::accepted(5, 100));
    // Both timers are shortened, so the countdown and the pause pass in milliseconds.
    m_pushRun->click().setScale(0.001);
    m_pushRun->deng().setScale(0.001);
    m_pushRun->Button1Click();
    const QString done = QStringLiteral(" 本次推送完成!");
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->messages().contains(done), 10000);
    QCOMPARE(m_peer->requests.size(), 2);
    QCOMPARE(m_peer->requests.at(0).bodyLines().size(), 2000);
    QCOMPARE(m_peer->requests.at(1).bodyLines().size(), 1000);
    QCOMPARE(m_fixture->messages(),
             (QStringList{QStringLiteral(" 本次提交成功5条 剩余配额为100次"),
                          QStringLiteral(" 本次提交成功5条 剩余配额为100次"), done}));
    // Cheng is the sum of the two answers' success counts: 5 + 5 = 10.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Cheng], QStringLiteral("10"));
    // Once the list is done both timers are off, so nothing restarts by itself.
    QVERIFY(!m_pushRun->click().isEnabled());
    QVERIFY(!m_pushRun->deng().isEnabled());
}

void TestPushRun::stopTickedMidRun_stopsAtNextPress()
{
    setUpList(4500);
    // 4500 URLs would take three requests, of 2000, 2000 and 500.
    m_peer->setDefaultAnswer(PeerAnswer::accepted(1, 100));
    m_pushRun->click().setScale(0.001);
    m_pushRun->Button1Click();
    m_fixture->panel.stop = true; // the batch whose wait runs still goes out
    QTRY_VERIFY_WITH_TIMEOUT(
        m_fixture->messages().contains(QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!")),
        10000);
    QCOMPARE(m_peer->requests.size(), 1);
    // Jin holds 2000 after the first batch, the place where the next batch starts.
    QCOMPARE(m_fixture->panel.boxes[CounterBox::Jin], QStringLiteral("2000"));

    m_fixture->panel.stop = false; // resuming needs a press; it goes on from jin
    // After unticking, only a press resumes, and its first request starts with URL 2000, at Jin.
    m_pushRun->Button1Click();
    // The run goes on by itself after that batch, so a third may follow at once.
    QTRY_VERIFY(m_peer->requests.size() >= 2);
    QCOMPARE(QString::fromUtf8(m_peer->requests.at(1).bodyLines().first()),
             QStringLiteral("https://www.example.com/2000.html"));
}

QTEST_GUILESS_MAIN(TestPushRun)
#include "test_push_run.moc"
