#include "core/TextFile.h"
#include "gui/FocusMarker.h"
#include "gui/ScreenFitter.h"
#include "gui/TForm1.h"
#include "gui/WindowContentPanel.h"
#include "push/engines/PushEngines.h"
#include "support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

// The window on the screen it opens on (the test runs on several: see tests/CMakeLists.txt), its
// built-in help, and the keyboard.
class TestWindowScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensAtTheDesignSizeOrWhatTheScreenHas();
    void everyControlOfEveryTab_isReachable();
    void usageTab_showsTheHelpUntilAPictureIs();
    void tab_goesThroughThePushTabInReadingOrder_andComesBackRound();
    void tabInTheLog_leavesIt_andTheLogStaysEditable();
    void focus_isFramed_andTheActiveTabMarked();

private:
    TForm1& showWindow();
    template <typename Widget = QWidget> Widget* control(const char* name)
    {
        auto* widget = m_window->findChild<Widget*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QList<QWidget*> pushTabReadingOrder();

    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingMessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_window;
};

namespace {

const QSize design(558, 849);

// Shown whole: inside each of its ancestors up to the window (a scroll area's viewport too).
bool shownWhole(QWidget* widget)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor;
         ancestor = ancestor->parentWidget()) {
        const QRect inAncestor(widget->mapTo(ancestor, QPoint()), widget->size());
        if (!ancestor->rect().contains(inAncestor))
            return false;
        if (ancestor->isWindow())
            return true;
    }
    return false;
}

// The control with the focus as the operator sees it: an editable combo box for its edit, the
// tab widget for its tab bar.
QWidget* focusedControl()
{
    QWidget* widget = QApplication::focusWidget();
    while (widget && widget->parentWidget() && widget->parentWidget()->focusProxy() == widget)
        widget = widget->parentWidget();
    return widget;
}

} // namespace

void TestWindowScreen::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("quillory.ini")),
        {QStringLiteral("[settings]"), QStringLiteral("config_url=http://127.0.0.1:1/Config.ini")});
}

void TestWindowScreen::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

TForm1& TestWindowScreen::showWindow()
{
    WindowOptions options;
    options.appDir = m_dir->path() + u'/';
    options.boxes = &m_boxes;
    options.startupChain = false;
    options.fitScreen = true;
    m_window = std::make_unique<TForm1>(options);
    m_window->show();
    // What the window has posted to itself while opening (its layout) is done.
    QCoreApplication::sendPostedEvents();
    QApplication::setActiveWindow(m_window.get());
    if (!m_window->isActiveWindow())
        qFatal("the window is not active");
    return *m_window;
}

void TestWindowScreen::opensAtTheDesignSizeOrWhatTheScreenHas()
{
    TForm1& window = showWindow();
    const QRect available = window.screen()->availableGeometry();
    qInfo() << "available" << available << "scale" << window.devicePixelRatio();
    // Before the window manager's frame is known, room is left for a common one (the offscreen
    // platform's thin border fits in it).
    const QSize expected =
        design.boundedTo(available.size().shrunkBy(ScreenFitter::assumedFrame()));
    QCOMPARE(window.size(), expected);
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(available.contains(window.frameGeometry()));
    QCOMPARE(control<QTabWidget>("PageControl1")->geometry(), window.rect());
    // The rows above the log keep their layout; the log gives up the room.
    QCOMPARE(control("zong")->geometry(), QRect(74, 21, 100, 20));
    QCOMPARE(control("Memo1")->height(), 637 - (design.height() - expected.height()));
}

void TestWindowScreen::everyControlOfEveryTab_isReachable()
{
    TForm1& window = showWindow();
    auto* pages = control<QTabWidget>("PageControl1");
    QVERIFY(shownWhole(pages->tabBar()));
    for (int index = 0; index < pages->count(); ++index) {
        pages->setCurrentIndex(index);
        auto* area = qobject_cast<QScrollArea*>(pages->widget(index));
        QVERIFY(area);
        QVERIFY(shownWhole(area));
        QWidget* page = area->widget();
        const auto controls = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QVERIFY(!controls.isEmpty());
        for (QWidget* top : controls) {
            if (!top->isVisibleTo(page) || qobject_cast<FocusMarker*>(top))
                continue;
            // Each control, and every control in a group.
            QList<QWidget*> all{top};
            all += top->findChildren<QWidget*>();
            for (QWidget* widget : std::as_const(all)) {
                if (!widget->isVisibleTo(page) || qobject_cast<FocusMarker*>(widget))
                    continue;
                const QString what =
                    QStringLiteral("tab %1: %2 %3 at %4")
                        .arg(pages->tabText(index),
                             QString::fromLatin1(widget->metaObject()->className()),
                             widget->objectName())
                        .arg(widget->mapTo(page, QPoint()).y());
                const QRect inPage(widget->mapTo(page, QPoint()), widget->size());
                QVERIFY2(page->rect().contains(inPage), qPrintable(what));
                // A view larger than the window scrolls; every other control is shown whole
                // once its tab has scrolled to it.
                if (inPage.height() < area->viewport()->height()) {
                    area->ensureWidgetVisible(widget, 0, 0);
                    QVERIFY2(shownWhole(widget), qPrintable(what));
                }
            }
        }
        // The push and collector tabs never scroll while the window is as high as the rows
        // above their views need: the views give up the room.
        if (index == 0 || index == 2) {
            QVERIFY(!area->verticalScrollBar()->isVisible());
            QVERIFY(!area->horizontalScrollBar()->isVisible() || window.width() < design.width());
        }
    }
    pages->setCurrentIndex(2);
    QVERIFY(shownWhole(control("Button4")));
    QVERIFY(control("Button4")->geometry().bottom() <= control("Web1")->geometry().bottom());
}

void TestWindowScreen::usageTab_showsTheHelpUntilAPictureIs()
{
    TForm1& window = showWindow();
    auto* help = window.findChild<QTextBrowser*>(QStringLiteral("usageHelp"));
    QVERIFY(help);
    auto* image = control<QLabel>("Image1");
    QCOMPARE(help->geometry(), image->geometry());
    QVERIFY(help->isVisibleTo(image->parentWidget()));
    const QString text = help->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("接口.txt")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(QDir::cleanPath(m_dir->path()))),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("man quillory-push")));
    QVERIFY(text.contains(QStringLiteral("README")));
    const auto examples = PushEngines::examples();
    QCOMPARE(examples.size(), 10);
    for (const PushEngines::Example& example : examples) {
        QVERIFY2(text.contains(example.line), qPrintable(example.line));
        // Each sample is a line the program reads, and speaks to the engine it names.
        const QString pushUrl = example.line.section(u'|', 0, 0);
        QVERIFY(!PushEngines::maskedPushUrl(pushUrl).isEmpty());
    }
    const QStringList hosts{QStringLiteral("data.zz.baidu.com"), QStringLiteral("api.indexnow.org"),
                            QStringLiteral("ssl.bing.com"),
                            QStringLiteral("indexing.googleapis.com")};
    for (const QString& host : hosts)
        QVERIFY2(text.contains(host), qPrintable(host));
    const QStringList baiduTypes{QStringLiteral("/urls?"),    QStringLiteral("/update?"),
                                 QStringLiteral("/del?"),     QStringLiteral("type=mip"),
                                 QStringLiteral("type=amp"),  QStringLiteral("type=batch"),
                                 QStringLiteral("type=daily")};
    for (const QString& type : baiduTypes)
        QVERIFY2(text.contains(type), qPrintable(type));

    // The picture takes the help's place; an empty one does not.
    WindowContentPanel panel(image, control<QPlainTextEdit>("Memo2"), help);
    panel.showPicture(QImage());
    QVERIFY(help->isVisibleTo(image->parentWidget()));
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    panel.showPicture(picture);
    QVERIFY(!help->isVisibleTo(image->parentWidget()));
    QCOMPARE(image->pixmap().size(), QSize(20, 10));
}

QList<QWidget*> TestWindowScreen::pushTabReadingOrder()
{
    // The tab widget's focus is its tab bar's.
    return {control("PageControl1"), control("zong"),  control("jin"),  control("Button1"),
            control("tingzhi"),      control("cheng"), control("jian"), control("guaji"),
            control("jiekou"),       control("Memo1")};
}

// Keyboard only, from the start: Tab and Shift+Tab go round the push tab.
void TestWindowScreen::tab_goesThroughThePushTabInReadingOrder_andComesBackRound()
{
    showWindow();
    const QList<QWidget*> expected = pushTabReadingOrder();
    QWidget* first = focusedControl();
    QVERIFY(first);
    const qsizetype start = expected.indexOf(first);
    QVERIFY2(start >= 0, first->metaObject()->className());
    for (const bool forward : {true, false}) {
        QList<QWidget*> reached;
        for (int press = 0; press < expected.size(); ++press) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            reached.append(focusedControl());
        }
        QList<QWidget*> wanted;
        for (qsizetype i = 1; i <= expected.size(); ++i) {
            const qsizetype step = forward ? i : -i;
            wanted.append(
                expected[((start + step) % expected.size() + expected.size()) % expected.size()]);
        }
        QStringList reachedNames;
        for (QWidget* widget : std::as_const(reached))
            reachedNames.append(widget ? widget->objectName() : QStringLiteral("-"));
        QVERIFY2(reached == wanted, qPrintable(reachedNames.join(u' ')));
        QCOMPARE(reached.last(), first);
    }
}

void TestWindowScreen::tabInTheLog_leavesIt_andTheLogStaysEditable()
{
    showWindow();
    auto* memo = control<QPlainTextEdit>("Memo1");
    QVERIFY(!memo->isReadOnly());
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("note"));
    QTest::keyClick(memo, Qt::Key_Tab);
    QVERIFY(!memo->hasFocus());
    QCOMPARE(QApplication::focusWidget(), control<QTabWidget>("PageControl1")->tabBar());
    QVERIFY(!m_window->findChild<FocusMarker*>()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(memo->hasFocus());
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("note")));
    QVERIFY(!memo->toPlainText().contains(u'\t'));
}

void TestWindowScreen::focus_isFramed_andTheActiveTabMarked()
{
    showWindow();
    auto* marker = m_window->findChild<FocusMarker*>();
    QVERIFY(marker);
    for (QWidget* widget : pushTabReadingOrder()) {
        widget->setFocus(Qt::TabFocusReason);
        if (qobject_cast<QTabWidget*>(widget)) {
            // The tab bar frames its current tab itself.
            QVERIFY(marker->isHidden());
            continue;
        }
        QCOMPARE(marker->marked(), widget);
        QVERIFY(marker->isVisible());
        QCOMPARE(marker->parentWidget(), widget->parentWidget());
        QVERIFY(marker->geometry().contains(widget->geometry()));
        QVERIFY(marker->geometry() != widget->geometry());
    }
    // The frame is drawn in the highlight colour, over whatever the control draws.
    auto* jian = control("jian");
    jian->setFocus(Qt::TabFocusReason);
    const QImage around = jian->parentWidget()->grab().toImage();
    const QColor highlight = marker->palette().color(QPalette::Active, QPalette::Highlight);
    const QPoint corner = jian->geometry().topLeft() - QPoint(1, 1);
    const qreal ratio = around.devicePixelRatio();
    QCOMPARE(around.pixelColor(corner * ratio).rgb(), highlight.rgb());

    // The active tab is marked, the others are not.
    auto* pages = control<QTabWidget>("PageControl1");
    for (int current : {0, 2}) {
        pages->setCurrentIndex(current);
        QTabBar* bar = pages->tabBar();
        const QImage tabs = bar->grab().toImage();
        for (int index = 0; index < bar->count(); ++index) {
            const QRect tab = bar->tabRect(index);
            const QPoint underline(tab.center().x(), tab.bottom());
            QCOMPARE(tabs.pixelColor(underline * tabs.devicePixelRatio()).rgb() == highlight.rgb(),
                     index == current);
        }
    }
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TestWindowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_screen.moc"
