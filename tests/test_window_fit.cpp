#include "gui/WindowFit.h"

#include <QTest>

class TestWindowFit : public QObject
{
    Q_OBJECT
private slots:
    void place_data();
    void place();
};

void TestWindowFit::place_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("window");
    const QMargins none;
    const QMargins openbox(1, 22, 1, 4);
    // The design size wherever the framed window fits, centred.
    QTest::newRow("1920x1080 with a panel")
        << QRect(0, 0, 1920, 1040) << openbox << QRect(681, 104, 558, 849);
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << openbox << QRect(361, 96, 558, 849);
    QTest::newRow("exactly the design, no frame")
        << QRect(0, 0, 558, 849) << none << QRect(0, 0, 558, 849);
    QTest::newRow("second screen right of the first")
        << QRect(1920, 0, 1280, 1024) << none << QRect(2281, 87, 558, 849);
    // Too low: the height available, the width of the design.
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << openbox << QRect(404, 22, 558, 742);
    QTest::newRow("1366x768 below a top panel")
        << QRect(0, 32, 1366, 736) << openbox << QRect(404, 54, 558, 710);
    QTest::newRow("1280x1024 at scale 2")
        << QRect(0, 0, 640, 512) << openbox << QRect(41, 22, 558, 486);
    QTest::newRow("800x600 without a frame")
        << QRect(0, 0, 800, 600) << none << QRect(121, 0, 558, 600);
    // Too narrow as well: what is available in each direction.
    QTest::newRow("1024x768 at scale 2")
        << QRect(0, 0, 512, 384) << openbox << QRect(1, 22, 510, 358);
    QTest::newRow("one pixel too narrow")
        << QRect(0, 0, 559, 900) << openbox << QRect(1, 34, 557, 849);
    // A frame larger than the screen keeps the title bar on the screen.
    QTest::newRow("frame larger than the screen")
        << QRect(100, 50, 20, 20) << QMargins(10, 30, 10, 10) << QRect(110, 80, 1, 1);
}

void TestWindowFit::place()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, window);
    QCOMPARE(WindowFit::place(QSize(558, 849), available, frame), window);
}

QTEST_GUILESS_MAIN(TestWindowFit)
#include "test_window_fit.moc"
