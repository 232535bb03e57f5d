/*
 * Tests HandlerGuard, which runs a handler and turns any exception that escapes it into an error
 * message box instead of letting it propagate. A data-driven test checks how an error text is
 * finished before it is shown. Two more tests run handlers against a RecordingMessageBoxes
 * instance that keeps every box it is asked to show, so the text, caption and icon can be checked.
 */
#include "core/AppInfo.h"
#include "core/HandlerGuard.h"
#include "core/QuilloryError.h"
#include "support/RecordingMessageBoxes.h"

#include <QTest>

class TestHandlerGuard : public QObject
{
    Q_OBJECT
private slots:
    void boxText_data();
    void boxText();
    void uncaughtError_endsHandlerAndShowsErrorBox();
    void handlerWithoutError_showsNothing();
};

// A full stop is expected only when the last character sorts above '.' in code order. The closing
// parenthesis and the quote come below it and stay bare. The slash, letters and Chinese characters
// come above it and get one, and empty text stays empty.
void TestHandlerGuard::boxText_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets full stop") << "Read timed out"
                                           << "Read timed out.";
    QTest::newRow("full stop stays") << "Done."
                                     << "Done.";
    QTest::newRow("closing parenthesis is below full stop") << "List index out of bounds (1)"
                                                            << "List index out of bounds (1)";
    QTest::newRow("quote is below full stop") << "'x' is not a valid integer value'"
                                              << "'x' is not a valid integer value'";
    QTest::newRow("slash is above full stop") << "a/"
                                              << "a/.";
    QTest::newRow("chinese gets full stop")
        << QStringLiteral("间隔时间") << QStringLiteral("间隔时间.");
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TestHandlerGuard::boxText()
{
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QCOMPARE(HandlerGuard::boxText(error), shown);
}

void TestHandlerGuard::uncaughtError_endsHandlerAndShowsErrorBox()
{
    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    bool after = false;
    // The throw leaves the lambda before after is set, so after staying false shows that the guard
    // ended the handler at the error rather than going on with it.
    guard.run([&] {
        throw QuilloryError::notAnInteger(QStringLiteral("abc"));
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text, QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(boxes.shown.first().caption, AppInfo::title());
    QCOMPARE(boxes.shown.first().icon, MessageIcon::Error);

    // A standard exception is shown the same way, and the guard can be used again.
    guard.wrap([] { throw std::runtime_error("disk full"); })();
    QCOMPARE(boxes.shown.last().text, QStringLiteral("disk full."));
}

void TestHandlerGuard::handlerWithoutError_showsNothing()
{
    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    int runs = 0;
    // runs counts the calls, so the test sees that the handler ran exactly once and that a normal
    // return leaves no box behind.
    guard.run([&] { ++runs; });
    QCOMPARE(runs, 1);
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_GUILESS_MAIN(TestHandlerGuard)
#include "test_handler_guard.moc"
