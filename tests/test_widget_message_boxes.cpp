#include "gui/WidgetMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

// The window's boxes: modal to it, shown without a loop of their own, so that nothing (a
// timer of the push run, an answer, a click) runs nested inside the code that shows one.
class TestWidgetMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void box_returnsAtOnce_modal_goneWhenClosed();
};

void TestWidgetMessageBoxes::box_returnsAtOnce_modal_goneWhenClosed()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WidgetMessageBoxes boxes(&window);
    bool ranInside = false;
    QTimer::singleShot(0, &window, [&ranInside] { ranInside = true; });
    // Were the box to run a loop of its own, this ends it instead of hanging the test.
    QTimer::singleShot(2000, &window, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    boxes.showMessage({QStringLiteral("出错了"), QStringLiteral("Quillory"), MessageIcon::Error});
    QVERIFY(!ranInside);

    QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(box->isModal());
    QCOMPARE(box->text(), QStringLiteral("出错了"));
    QTest::keyClick(box, Qt::Key_Return); // the operator's OK
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

QTEST_MAIN(TestWidgetMessageBoxes)
#include "test_widget_message_boxes.moc"
