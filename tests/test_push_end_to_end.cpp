/*
 * Drives the real main window offscreen against local HTTP peers. init gives each test a fresh
 * temporary folder with an interface file and three URL lists. The test then opens the window over
 * that folder and clicks the selector, counter boxes and start button. Finally it checks what the
 * peers recorded and what the log box shows. The folder, the recording peer, the recorded boxes
 * and the window are rebuilt for every test and torn down in reverse order. The window gets a
 * fixed clock, so each log line starts with one known stamp, and its timers run a thousand times
 * faster. Slow or endless servers come from scripted HostilePeer instances.
 */
#include "core/IniFile.h"
#include "core/LogStamp.h"
#include "core/TextFile.h"
#include "gui/TForm1.h"
#include "push/run/FolderPushLock.h"
#include "support/HostilePeer.h"
#include "support/PushEnginePeer.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Lets a PeerAnswer sit in a QTest data column, as the fault rows below need.
Q_DECLARE_METATYPE(PeerAnswer)

namespace {

// One fixed moment for the window's clock: every log line then starts with the same stamp, which
// logMessages strips by prefix.
const QDateTime fixedNow(QDate(2026, 12, 13), QTime(8, 15, 30));

QStringList urls(const QString& site, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("https://%1/%2.html").arg(site).arg(i));
    return list;
}

// A sitemap of the given URLs that arrives over about a second and a half, then ends.
HostilePeer::Script slowSitemap(const QStringList& urls)
{
    QByteArray body = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const QString& url : urls)
        body += "<url><loc>" + url.toUtf8() + "</loc></url>";
    body += "</urlset>\n";
    HostilePeer::Script script;
    // The head gives no Content-Length, so a reader only learns the body is complete when the
    // connection closes, as Connection: close announces.
    script.head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n";
    script.repeat = body;
    script.repeatBytes = body.size();
    script.everyMs = 10;
    // Pieces of size/150 + 1 bytes every 10 ms end any body within about 150 ticks; a 600-byte
    // body goes as 5-byte pieces over 120 ticks, 1.2 s, and the +1 keeps a body under 150 bytes
    // moving.
    script.bytesPerTick = int(body.size() / 150) + 1;
    return script;
}

} // namespace

// The real window, offscreen, driven like an operator would, against the local peer.
class TestPushEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void unattendedRun_goesThroughEveryInterfaceAndWraps();
    void whileRequestIsOut_countersAndSelectorAreLocked();
    void progressTypedWhileWaiting_runGoesOnFromThere();
    void closingDuringRequest_abandonsItCleanly();
    void typingIntoSelector_asksToChooseAndChangesNothing();
    void keyboard_firstDownChoosesFirstInterface();
    void proxySetting_pushGoesThroughIt();
    void tricklingEngine_stepFailsAtTheRequestTimeout();
    void folderLock_heldOnlyWhileARunGoesOn();
    void startPressedWhileSitemapArrives_sendsNothingAnywhere();
    void rotationThroughASlowSitemap_eachListGoesToItsOwnInterface();
    void closingWhileSitemapArrives_endsEverythingWithoutABox();
    void faultOfTheLine_logSaysWhatItIs_data();
    void faultOfTheLine_logSaysWhatItIs();

private:
    void showWindow();
    // The window with 挂机模式 ticked and 1 s between batches; the engine takes every batch.
    void showUnattendedWindow();
    template <typename T> T* control(const char* name)
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList logMessages();
    // Fails on the first request whose URLs are not all of the list its interface names.
    void verifyEveryRequestCarriesItsOwnList(const QMap<QByteArray, QStringList>& listOfPath);
    void chooseInterface(int index);
    void setSetting(const QString& key, const QString& value);

    // The app folder for one test, holding the interface file, the lists and the ini;
    // QTemporaryDir removes it with its contents when reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Answers the pushes from a queue, a default answer or a responder, and keeps every request it
    // got in requests for the checks.
    std::unique_ptr<PushEnginePeer> m_peer;
    // Collects message boxes instead of showing them; most tests expect it to stay empty.
    RecordingMessageBoxes m_boxes;
    // Made only by showWindow, so a test can write files and settings first.
    std::unique_ptr<TForm1> m_window;
};

void TestPushEndToEnd::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_peer = std::make_unique<PushEnginePeer>();
    // Stops the test before any interface line names an address the peer does not hold.
    QVERIFY(m_peer->listen());
    m_boxes.shown.clear();
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|a.txt"),
                          m_peer->pushUrl(QStringLiteral("update")) + QStringLiteral("|b.txt"),
                          m_peer->pushUrl(QStringLiteral("del")) + QStringLiteral("|c.txt")});
    TextFile::writeLines(m_dir->filePath(QStringLiteral("a.txt")),
                         urls(QStringLiteral("a.example"), 3));
    // An empty list: the update line has nothing to push, so an unattended rotation passes over
    // it.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("b.txt")), {});
    TextFile::writeLines(m_dir->filePath(QStringLiteral("c.txt")),
                         urls(QStringLiteral("c.example"), 2));
}

void TestPushEndToEnd::cleanup()
{
    // The window goes first, so it stops using the peer and the folder before they are destroyed.
    m_window.reset();
    m_peer.reset();
    m_dir.reset();
}

void TestPushEndToEnd::showWindow()
{
    WindowOptions options;
    options.appDir = m_dir->path() + u'/';
    options.boxes = &m_boxes;
    options.startupChain = false;
    options.timerScale = 0.001; // a minute's pause takes 60 ms
    // Always returns fixedNow, the same moment logMessages formats as the stamp.
    options.clock = [] { return fixedNow; };
    m_window = std::make_unique<TForm1>(options);
    m_window->show();
    // Waits until the window is exposed, so the clicks below land on laid-out widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestPushEndToEnd::showUnattendedWindow()
{
    m_peer->responder = [](const RecordedRequest& request) {
        // Every batch is answered as fully taken: the accepted count is the number of URL lines in
        // its body and 90 remain, so a rotation needs no queued answers.
        return PeerAnswer::accepted(int(request.bodyLines().size()), 90);
    };
    showWindow();
    // A real mouse click at a point inside the checkbox, so it toggles through the same handling
    // as an operator's click.
    QTest::mouseClick(control<QCheckBox>("guaji"), Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(control<QCheckBox>("guaji")->isChecked());
    control<QLineEdit>("jian")->setText(QStringLiteral("1"));
}

QStringList TestPushEndToEnd::logMessages()
{
    // Formats fixedNow with the system locale. Each line must start with it, and what follows
    // keeps its leading space, which is why every expected message starts with one.
    const QString stamp = LogStamp::format(fixedNow, QLocale::system());
    const QStringList lines =
        control<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    QStringList messages;
    for (const QString& line : lines) {
        // qFatal aborts the whole test program, not just this test, on any line the window logged
        // without the stamp.
        if (!line.startsWith(stamp))
            qFatal("a log line without its time stamp: %s", qPrintable(line));
        messages.append(line.mid(stamp.size()));
    }
    return messages;
}

// A click on the item in the selector's drop-down list.
void TestPushEndToEnd::chooseInterface(int index)
{
    auto* jiekou = control<QComboBox>("jiekou");
    jiekou->showPopup();
    QAbstractItemView* list = jiekou->view();
    // QTRY_VERIFY polls the event loop until the list is shown, so its item rectangles exist
    // before the click; the second wait lets the selection's handling finish before the caller
    // checks anything.
    QTRY_VERIFY(list->isVisible());
    const QRect item = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!list->isVisible());
}

void TestPushEndToEnd::unattendedRun_goesThroughEveryInterfaceAndWraps()
{
    showWindow();
    m_peer->enqueue(PeerAnswer::accepted(3, 97));
    m_peer->enqueue(PeerAnswer::accepted(2, 95));
    m_peer->enqueue(PeerAnswer::accepted(3, 92));
    chooseInterface(0);
    // Three, the length of a.txt.
    QCOMPARE(control<QLineEdit>("zong")->text(), QStringLiteral("3"));
    QTest::mouseClick(control<QCheckBox>("guaji"), Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(control<QCheckBox>("guaji")->isChecked());
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(
        logMessages().count(QStringLiteral(" 本次提交成功3条 剩余配额为92次")) == 1, 20000);
    // Ticking the stop box keeps a fourth request from arriving while the counts are read.
    control<QCheckBox>("tingzhi")->setChecked(true);

    QCOMPARE(m_peer->requests.size(), 3);
    QVERIFY(m_peer->requests.at(0).target.startsWith("/urls?"));
    QVERIFY(m_peer->requests.at(1).target.startsWith("/del?"));
    QVERIFY(m_peer->requests.at(2).target.startsWith("/urls?"));
    // A body is the list's URLs joined by CRLF, with no line break after the last.
    QCOMPARE(m_peer->requests.at(0).body,
             "https://a.example/0.html\r\nhttps://a.example/1.html\r\nhttps://a.example/2.html");
    QCOMPARE(m_peer->requests.at(1).body, "https://c.example/0.html\r\nhttps://c.example/1.html");

    const QStringList expected{
        QStringLiteral(" 当前选择的接口序号为:0"),
        QStringLiteral(" 系统检测到当前接口为默认推送接口!"),
        QStringLiteral(" 本次提交成功3条 剩余配额为97次"),
        QStringLiteral(" 当前选择的接口序号为:1"),
        QStringLiteral(" 系统检测到当前接口为默认更新接口!"),
        QStringLiteral(" 当前选择的接口序号为:2"),
        QStringLiteral(" 系统检测到当前接口为默认删除接口!"),
        QStringLiteral(" 本次提交成功2条 剩余配额为95次"),
        QStringLiteral(" 当前选择的接口序号为:0"),
        QStringLiteral(" 系统检测到当前接口为默认推送接口!"),
        QStringLiteral(" 本次提交成功3条 剩余配额为92次"),
    };
    QCOMPARE(logMessages().mid(0, expected.size()), expected);
    // cheng sums the accepted counts, 3 + 2 + 3 = 8; jin is the position reached in the current
    // list, all three of a.txt.
    QCOMPARE(control<QLineEdit>("cheng")->text(), QStringLiteral("8"));
    QCOMPARE(control<QLineEdit>("jin")->text(), QStringLiteral("3"));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestPushEndToEnd::whileRequestIsOut_countersAndSelectorAreLocked()
{
    showWindow();
    // The stalled answer keeps the first request open, so the locked state can be checked while it
    // is out.
    m_peer->enqueue(PeerAnswer::stall());
    chooseInterface(0);
    control<QLineEdit>("jian")->setText(QStringLiteral("1"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requests.size(), 1, 5000);
    QVERIFY(control<QLineEdit>("jin")->isReadOnly());
    QVERIFY(control<QLineEdit>("zong")->isReadOnly());
    QVERIFY(control<QLineEdit>("cheng")->isReadOnly());
    QVERIFY(!control<QComboBox>("jiekou")->isEnabled());

    // Typing into the read-only progress box leaves its 0.
    QTest::keyClicks(control<QLineEdit>("jin"), QStringLiteral("99"));
    QCOMPARE(control<QLineEdit>("jin")->text(), QStringLiteral("0"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton); // no second step
    // 100 ms gives a wrongly started second step time to reach the peer before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(m_peer->requests.size(), 1);
}

// The counters are the run's; what the operator types into 推送进度 between batches is where
// it goes on from, and the boxes show the run's numbers after each batch.
void TestPushEndToEnd::progressTypedWhileWaiting_runGoesOnFromThere()
{
    // Five URLs, so starting at 3 leaves exactly two for the batch.
    TextFile::writeLines(m_dir->filePath(QStringLiteral("a.txt")),
                         urls(QStringLiteral("a.example"), 5));
    showWindow();
    m_peer->enqueue(PeerAnswer::accepted(3, 97));
    chooseInterface(0);
    auto* jin = control<QLineEdit>("jin");
    // Select-all makes the typed 3 replace the box's text rather than append to it.
    jin->selectAll();
    QTest::keyClicks(jin, QStringLiteral("3"));
    QCOMPARE(jin->text(), QStringLiteral("3"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requests.size(), 1, 10000);
    // The batch begins at the typed position: URLs 3 and 4 only.
    QCOMPARE(m_peer->requests.first().body, "https://a.example/3.html\r\nhttps://a.example/4.html");
    // cheng takes the answer's count, 3, though two URLs went; jin moves to the list's end, 5.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>("cheng")->text(), QStringLiteral("3"), 10000);
    QCOMPARE(jin->text(), QStringLiteral("5"));
    // Stops the run before the test ends, so no further step starts.
    control<QCheckBox>("tingzhi")->setChecked(true);
}

void TestPushEndToEnd::closingDuringRequest_abandonsItCleanly()
{
    showWindow();
    m_peer->enqueue(PeerAnswer::stall());
    chooseInterface(0);
    // Starts the step through the run's timer instead of the start button; the stall then holds
    // the one request open.
    m_window->run().clickTimer();
    QTRY_COMPARE(m_peer->requests.size(), 1);
    const QString logBefore = control<QPlainTextEdit>("Memo1")->toPlainText();
    // Closing abandons the open request at once: the step is no longer running when close returns,
    // no line is logged afterwards, and the push list is empty.
    m_window->close();
    QVERIFY(!m_window->run().step().isRunning());
    QTest::qWait(100);
    QCOMPARE(control<QPlainTextEdit>("Memo1")->toPlainText(), logBefore);
    QCOMPARE(m_window->push().pushList.count(), 0);
    // Destroys the window inside the test and spins the loop 50 ms before cleanup.
    m_window.reset();
    QTest::qWait(50);
}

void TestPushEndToEnd::typingIntoSelector_asksToChooseAndChangesNothing()
{
    showWindow();
    chooseInterface(0);
    auto* jiekou = control<QComboBox>("jiekou");
    // The selector is editable; select-all makes the typed text replace the chosen item's text.
    jiekou->lineEdit()->selectAll();
    QTest::keyClicks(jiekou->lineEdit(), QStringLiteral("ab"));
    const QString ask = QStringLiteral(" 请选择下拉列表选择要推送的接口!");
    QCOMPARE(logMessages().mid(2), (QStringList{ask, ask}));
    QCOMPARE(jiekou->currentText(), QStringLiteral("ab"));
    QCOMPARE(control<QLineEdit>("zong")->text(), QStringLiteral("3"));
    QCOMPARE(m_window->push().currentIndex, 0);
}

void TestPushEndToEnd::keyboard_firstDownChoosesFirstInterface()
{
    showWindow();
    auto* jiekou = control<QComboBox>("jiekou");
    QCOMPARE(jiekou->currentIndex(), -1); // the prompt shows; nothing is chosen
    jiekou->setFocus();
    // From no choice, the first Down goes to item 0 and logs it and loads its three URLs, as a
    // mouse choice does.
    QTest::keyClick(jiekou, Qt::Key_Down);
    QCOMPARE(logMessages().value(0), QStringLiteral(" 当前选择的接口序号为:0"));
    QCOMPARE(control<QLineEdit>("zong")->text(), QStringLiteral("3"));
    QTest::keyClick(jiekou, Qt::Key_Down);
    // filter keeps only the index lines, since each choice also logs the interface kind.
    QCOMPARE(logMessages().filter(QStringLiteral("序号")).value(1),
             QStringLiteral(" 当前选择的接口序号为:1"));
    QTest::keyClick(jiekou, Qt::Key_Up);
    QCOMPARE(logMessages().filter(QStringLiteral("序号")).value(2),
             QStringLiteral(" 当前选择的接口序号为:0"));
    QCOMPARE(jiekou->currentIndex(), 0);
}

void TestPushEndToEnd::setSetting(const QString& key, const QString& value)
{
    // Writes one key into the settings section of the folder's ini file; the tests call it before
    // showWindow.
    IniFile::setValueInFile(m_dir->filePath(QStringLiteral("quillory.ini")),
                            QStringLiteral("settings"), key, value);
}

void TestPushEndToEnd::proxySetting_pushGoesThroughIt()
{
    PushEnginePeer proxy; // answers in the engine's place, as a forwarding proxy does
    QVERIFY(proxy.listen());
    // Every request the proxy gets is accepted, so the success line can only come from a push that
    // went through it.
    proxy.setDefaultAnswer(PeerAnswer::accepted(3, 97));
    setSetting(QStringLiteral("proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    // The test machine's exclusion of the local peers, both spellings.
    const QByteArray noProxy = qgetenv("no_proxy");
    const QByteArray upperNoProxy = qgetenv("NO_PROXY");
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    // The guard puts both variables back when the test returns, on a failed check too.
    const auto restore = qScopeGuard([&] {
        qputenv("no_proxy", noProxy);
        qputenv("NO_PROXY", upperNoProxy);
    });
    showWindow();
    chooseInterface(0);
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        logMessages().contains(QStringLiteral(" 本次提交成功3条 剩余配额为97次")), 10000);
    QCOMPARE(proxy.requests.size(), 1);
    QVERIFY(m_peer->requests.isEmpty());
    // A request sent through an HTTP proxy carries the absolute URL, so the proxy's recorded
    // target is the whole push URL rather than a path.
    QCOMPARE(proxy.requests.first().target,
             QUrl(m_peer->pushUrl(QStringLiteral("urls"))).toEncoded());
}

// Each byte comes within the 6 s silence limit; "request_timeout" ends the step all the same.
void TestPushEndToEnd::tricklingEngine_stepFailsAtTheRequestTimeout()
{
    HostilePeer engine;
    QVERIFY(engine.listen());
    engine.setScript(HostilePeer::trickling("HTTP/1.1 200 OK\r\n\r\n{", " ", 200));
    TextFile::writeLines(
        m_dir->filePath(QStringLiteral("接口.txt")),
        {engine.url(QStringLiteral("/urls?site=s&token=t")).toString() + QStringLiteral("|a.txt")});
    // One second; the elapsed-time check below shows the step lasted at least that long.
    setSetting(QStringLiteral("request_timeout"), QStringLiteral("1"));
    showWindow();
    chooseInterface(0);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(logMessages().contains(QStringLiteral(" 本次提交失败或错误!")), 10000);
    QVERIFY(clock.elapsed() >= 1000);
    // With no complete answer there is no engine code of its own, and -1 is logged.
    QVERIFY(logMessages().contains(QStringLiteral(" 百度返回错误代码:-1")));
    QCOMPARE(engine.requests(), 1);
    QVERIFY(!m_window->run().step().isRunning());
}

// A manual push keeps quillory-push out only while it runs, not until the window closes.
void TestPushEndToEnd::folderLock_heldOnlyWhileARunGoesOn()
{
    showWindow();
    m_peer->setDefaultAnswer(PeerAnswer::accepted(3, 97));
    chooseInterface(0);
    control<QLineEdit>("jian")->setText(QStringLiteral("1"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // A second lock on the same folder, as another pushing process would take; it fails while the
    // run holds the folder.
    FolderPushLock cron(m_dir->path());
    QVERIFY(!cron.tryLock());
    QTRY_VERIFY_WITH_TIMEOUT(logMessages().contains(QStringLiteral(" 本次推送完成!")), 10000);
    QCOMPARE(m_peer->requests.size(), 1);
    // The run has let go once the push is complete: this lock succeeds and now holds the folder.
    QVERIFY(cron.tryLock());
    // While another push has it, the window says so and sends nothing.
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(m_boxes.shown.size(), 1);
    cron.unlock();
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // After unlock the button starts a run again, and that run holds the folder, so a fresh lock
    // fails.
    QVERIFY(m_window->run().isActive());
    QVERIFY(!FolderPushLock(m_dir->path()).tryLock());
}

void TestPushEndToEnd::verifyEveryRequestCarriesItsOwnList(
    const QMap<QByteArray, QStringList>& listOfPath)
{
    for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
        // The path is the target up to the query, so /urls?site=... gives /urls; a path missing
        // from the map fails, naming the target.
        const QByteArray path = request.target.left(request.target.indexOf('?'));
        QVERIFY2(listOfPath.contains(path), request.target.constData());
        // Every body line must be in that path's list; the failure message names the URL and where
        // it went.
        for (const QByteArray& url : request.bodyLines())
            QVERIFY2(listOfPath.value(path).contains(QString::fromUtf8(url)),
                     qPrintable(QStringLiteral("%1 went to %2")
                                    .arg(QString::fromUtf8(url), QString::fromUtf8(path))));
    }
}

// The operator chooses a line whose sitemap takes its time and presses the start button before
// it has arrived: nothing is sent, to this interface or any other, and the log says why.
void TestPushEndToEnd::startPressedWhileSitemapArrives_sendsNothingAnywhere()
{
    HostilePeer site;
    QVERIFY(site.listen());
    const QStringList pages = urls(QStringLiteral("s.example"), 4);
    site.setScript(slowSitemap(pages));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + u'|' +
                              site.url(QStringLiteral("/s.xml")).toString(),
                          m_peer->pushUrl(QStringLiteral("del")) + QStringLiteral("|c.txt")});
    showUnattendedWindow();
    chooseInterface(0);
    // Choosing the line starts the sitemap read, about 1.5 s long; the selector stays disabled
    // until it ends.
    QVERIFY(m_window->selector().isLoading());
    QVERIFY(!control<QComboBox>("jiekou")->isEnabled());
    // Start is refused at once with a log line, not held back.
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(logMessages().contains(QStringLiteral(" 正在读取站点地图,读取完成前不能开始推送!")));
    // Spins the loop for up to 10 s until the read ends; the list length then shows the four
    // pages.
    QVERIFY(runEventLoopUntil([&] { return !m_window->selector().isLoading(); }, 10000));
    QCOMPARE(control<QLineEdit>("zong")->text(), QStringLiteral("4"));
    QVERIFY(control<QComboBox>("jiekou")->isEnabled());
    // Five minutes of the window's time: the press was not kept for later.
    runEventLoopUntil([] { return false; }, 300);
    QVERIFY(m_peer->requests.isEmpty());
    QVERIFY(!logMessages().contains(QStringLiteral(" 本次推送完成!")));
    QVERIFY(m_boxes.shown.isEmpty());
    QCOMPARE(m_window->push().currentIndex, 0);

    // Pressed again once it is there: the sitemap goes to its own interface.
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // Unattended, the run goes on to the del line after the first batch, so two requests cover
    // both lines.
    QVERIFY(runEventLoopUntil([&] { return m_peer->requests.size() >= 2; }, 10000));
    QVERIFY(m_peer->requests.first().target.startsWith("/urls"));
    QCOMPARE(m_peer->requests.first().bodyLines().size(), 4);
    verifyEveryRequestCarriesItsOwnList(
        {{"/urls", pages}, {"/del", urls(QStringLiteral("c.example"), 2)}});
}

// Unattended, the rotation reaches a delete line whose sitemap takes longer than the pause:
// the run waits for it, and every list goes to the interface it was read for. The delete line
// never gets the pages the sitemap lists (only pages gone from it, which a first read has none
// of).
void TestPushEndToEnd::rotationThroughASlowSitemap_eachListGoesToItsOwnInterface()
{
    HostilePeer site;
    QVERIFY(site.listen());
    const QStringList gone = urls(QStringLiteral("gone.example"), 4);
    site.setScript(slowSitemap(gone));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("b.txt")),
                         urls(QStringLiteral("b.example"), 2));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|a.txt"),
                          m_peer->pushUrl(QStringLiteral("del")) + u'|' +
                              site.url(QStringLiteral("/gone.xml")).toString(),
                          m_peer->pushUrl(QStringLiteral("update")) + QStringLiteral("|b.txt")});
    showUnattendedWindow();
    chooseInterface(0);
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // True once any recorded request's target starts with the given path.
    const auto reached = [this](const char* path) {
        for (const RecordedRequest& request : std::as_const(m_peer->requests)) {
            if (request.target.startsWith(path))
                return true;
        }
        return false;
    };
    // The update line comes after the slow del line, so reaching it means the run waited through
    // the read.
    QVERIFY(runEventLoopUntil([&] { return reached("/update"); }, 20000));
    QVERIFY(logMessages().contains(QStringLiteral(" 正在读取站点地图,读取完成后继续推送!")));
    QVERIFY(m_boxes.shown.isEmpty());
    verifyEveryRequestCarriesItsOwnList({{"/urls", urls(QStringLiteral("a.example"), 3)},
                                         {"/update", urls(QStringLiteral("b.example"), 2)}});
    QVERIFY(!reached("/del"));
}

// The window is closed while the rotation waits for a sitemap: no box for the abort the operator
// asked for, and nothing is sent afterwards.
void TestPushEndToEnd::closingWhileSitemapArrives_endsEverythingWithoutABox()
{
    HostilePeer site;
    QVERIFY(site.listen());
    site.setScript(
        HostilePeer::trickling("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<urlset>",
                               "<url><loc>https://s.example/x.html</loc></url>", 20, 4));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("|a.txt"),
                          m_peer->pushUrl(QStringLiteral("urls")) + QStringLiteral("x|") +
                              site.url(QStringLiteral("/s.xml")).toString(),
                          m_peer->pushUrl(QStringLiteral("del")) + QStringLiteral("|c.txt")});
    showUnattendedWindow();
    // Nothing chosen: the first step goes on to the line after the first.
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(runEventLoopUntil([&] { return site.requests() == 1; }, 10000));
    runEventLoopUntil([] { return false; }, 300);
    // The read is still going 300 ms after its request, so the close below falls inside it.
    QVERIFY(m_window->selector().isLoading());
    m_window->close();
    // Closing ends the read and the run before close returns; half a second later there has been
    // no box, no push, and no second sitemap request.
    QVERIFY(!m_window->selector().isLoading());
    QVERIFY(!m_window->run().isActive());
    runEventLoopUntil([] { return false; }, 500);
    QVERIFY(m_boxes.shown.isEmpty());
    QVERIFY(m_peer->requests.isEmpty());
    QCOMPARE(site.requests(), 1);
}

void TestPushEndToEnd::faultOfTheLine_logSaysWhatItIs_data()
{
    QTest::addColumn<QString>("path"); // after the peer's address; "htp:" swaps the scheme
    QTest::addColumn<PeerAnswer>("answer");
    QTest::addColumn<QStringList>("logged"); // in this order, right after the code line
    QTest::addColumn<QString>("notLogged");
    const QString wrongAddress = QStringLiteral(" 推送地址配置错误,请检查接口.txt中的推送地址!");
    // A 401 with a JSON message: the log quotes the message and calls the line misconfigured,
    // never short of quota.
    QTest::newRow("wrong token") << "urls"
                                 << PeerAnswer::json(
                                        "{\"error\":401,\"message\":\"token is not valid\"}", 401,
                                        "Unauthorized")
                                 << QStringList{QStringLiteral(" 百度返回信息:token is not valid"),
                                                QStringLiteral(" 接口配置错误,切换下一个列表!")}
                                 << QStringLiteral(" 配额不足,切换下一个列表!");
    // A path the peer has no route for: the status line is logged as the reason, then the address
    // hint.
    QTest::newRow("a path the engine does not know")
        << "url" << PeerAnswer::json("not here", 404, "Not Found")
        << QStringList{QStringLiteral(" 错误原因:HTTP/1.1 404 Not Found"), wrongAddress}
        << QString();
    // No HTTP request is made for the htp scheme, so the failure's reason quotes the URL; %1
    // becomes the peer's port in the test.
    QTest::newRow("a scheme that is not http")
        << "htp:" << PeerAnswer::json("", 200)
        << QStringList{QStringLiteral(" 错误原因:Unsupported URL: htp://127.0.0.1:%1/urls"),
                       wrongAddress}
        << QString();
}

// A wrong interface line is said as what it is, in the window's log, after the code line.
void TestPushEndToEnd::faultOfTheLine_logSaysWhatItIs()
{
    QFETCH(QString, path);
    QFETCH(PeerAnswer, answer);
    QFETCH(QStringList, logged);
    QFETCH(QString, notLogged);
    // The expected lines take the port this test's peer got.
    for (QString& line : logged)
        line.replace(QStringLiteral("%1"), QString::number(m_peer->port()));
    // For the htp row the URL is built on the urls path and its leading "http" replaced by "htp",
    // keeping host and port.
    QString pushUrl = m_peer->pushUrl(path == u"htp:" ? QStringLiteral("urls") : path);
    if (path == u"htp:")
        pushUrl.replace(0, 4, QStringLiteral("htp"));
    TextFile::writeLines(m_dir->filePath(QStringLiteral("接口.txt")),
                         {pushUrl + QStringLiteral("|a.txt")});
    // Every request in this test gets the row's answer.
    m_peer->setDefaultAnswer(answer);
    showWindow();
    chooseInterface(0);
    control<QLineEdit>("jian")->setText(QStringLiteral("1"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(runEventLoopUntil(
        [&] { return logMessages().contains(QStringLiteral(" 本次提交失败或错误!")); }, 10000));
    const QStringList messages = logMessages();
    // The first line that mentions the error code anchors the check; if none was logged, the
    // failure prints the whole log.
    const qsizetype codeLine =
        messages.indexOf(messages.filter(QStringLiteral("返回错误代码")).value(0));
    QVERIFY2(codeLine >= 0, qPrintable(messages.join(u'\n')));
    // The row's lines must follow that line directly and in order.
    QCOMPARE(messages.mid(codeLine + 1, logged.size()), logged);
    if (!notLogged.isEmpty())
        QVERIFY(!messages.contains(notLogged));
    QVERIFY(!messages.join(u'\n').contains(QStringLiteral("Ab12Cd34Ef56Gh78")));
}

// QTEST_MAIN makes a QApplication, which the window's widgets need.
QTEST_MAIN(TestPushEndToEnd)
#include "test_push_end_to_end.moc"
