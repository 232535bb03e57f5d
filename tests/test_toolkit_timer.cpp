/*
 * Tests ToolkitTimer, which is built with a period in milliseconds, armed and disarmed with
 * setEnabled, and emits timeout each time a period ends. The tests check how re-arming and
 * setInterval affect the running countdown seen through remainingTime, that a zero or negative
 * period never fires until a real one is set, and that setScale shortens the real wait without
 * changing the period that interval reports.
 */
#include "core/ToolkitTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// Periods here are short real times; the assertions are about counts and order, not speed.
class TestToolkitTimer : public QObject
{
    Q_OBJECT
private slots:
    void armedTimer_firesEveryPeriod();
    void armingArmedTimer_keepsCountdown();
    void newPeriodOnArmedTimer_restartsCountdown();
    void samePeriod_changesNothing();
    void zeroOrNegativePeriod_neverFires();
    void disarming_stops();
    void scale_shortensPeriod();
};

void TestToolkitTimer::armedTimer_firesEveryPeriod()
{
    // With a 20 ms period, three timeouts must arrive within the 2 s limit.
    ToolkitTimer timer(20);
    QSignalSpy fired(&timer, &ToolkitTimer::timeout);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(fired.size() >= 3, 2000);
}

void TestToolkitTimer::armingArmedTimer_keepsCountdown()
{
    ToolkitTimer timer(300);
    timer.setEnabled(true);
    QTest::qWait(150);
    // Arming an already armed timer keeps its countdown: 150 ms into a 300 ms period, at most 160
    // ms may remain, which allows 10 ms of slack.
    timer.setEnabled(true);
    const int remaining = timer.remainingTime();
    QVERIFY2(remaining >= 0 && remaining <= 160, qPrintable(QString::number(remaining)));
}

void TestToolkitTimer::newPeriodOnArmedTimer_restartsCountdown()
{
    ToolkitTimer timer(300);
    timer.setEnabled(true);
    QTest::qWait(150);
    timer.setInterval(400);
    // More than 300 ms left shows the countdown restarted from 400; continuing the old one would
    // leave about 150.
    QVERIFY(timer.remainingTime() > 300);
}

void TestToolkitTimer::samePeriod_changesNothing()
{
    ToolkitTimer timer(300);
    timer.setEnabled(true);
    QTest::qWait(150);
    timer.setInterval(300);
    // Setting the period the timer already has does not restart it, so no more than about 150 ms
    // (plus slack) remain.
    QVERIFY(timer.remainingTime() <= 160);
}

void TestToolkitTimer::zeroOrNegativePeriod_neverFires()
{
    for (int period : {0, -5}) {
        ToolkitTimer timer(period);
        QSignalSpy fired(&timer, &ToolkitTimer::timeout);
        timer.setEnabled(true);
        // The timer counts as armed even with a period that can never elapse, and remainingTime
        // reports -1 for such a timer.
        QVERIFY(timer.isEnabled());
        QTest::qWait(50);
        QCOMPARE(fired.size(), 0);
        QCOMPARE(timer.remainingTime(), -1);
        // A real period later makes it fire.
        timer.setInterval(5);
        // The timer is still armed, so the change of period alone is enough to start it firing.
        QTRY_VERIFY(fired.size() >= 1);
    }
}

void TestToolkitTimer::disarming_stops()
{
    ToolkitTimer timer(10);
    QSignalSpy fired(&timer, &ToolkitTimer::timeout);
    timer.setEnabled(true);
    QTRY_VERIFY(fired.size() >= 1);
    timer.setEnabled(false);
    // The count is taken after disarming, so any later timeout would show up as a difference.
    const auto count = fired.size();
    QTest::qWait(60);
    QCOMPARE(fired.size(), count);
}

void TestToolkitTimer::scale_shortensPeriod()
{
    ToolkitTimer timer(60000);
    // A scale of 0.001 turns the 60000 ms period into an actual wait of about 60 ms, well inside
    // the 2 s wait below.
    timer.setScale(0.001);
    QSignalSpy fired(&timer, &ToolkitTimer::timeout);
    timer.setEnabled(true);
    QVERIFY(fired.wait(2000));
    // interval still reports the period as set; the scale is applied only to the actual wait.
    QCOMPARE(timer.interval(), 60000);
}

QTEST_GUILESS_MAIN(TestToolkitTimer)
#include "test_toolkit_timer.moc"
