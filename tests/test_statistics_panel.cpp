/*
 * Drives the statistics panel end to end over a temporary data folder that init fills with an
 * interface file, two URL lists, a push history and a quota file, all dated by fixed clocks so
 * every figure is known in advance. Each test gets its panel from shownPanel, which injects the
 * clock, a shortened timer scale and a save-file stub answering with m_savedAs, then waits for the
 * first background read. Tests then inspect named child widgets (table, chart, search box,
 * watcher, debounce timer) and the message boxes collected in m_boxes. Later tests write to the
 * history or quota from a second object to check that the panel rereads only on a real change and
 * only while it is visible.
 */
#include "core/HandlerGuard.h"
#include "core/TextFile.h"
#include "gui/StatisticsPanel.h"
#include "gui/TForm1.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RunEventLoop.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Baidu push line; the fragment of its token checked below must never appear in the masked form
// the table shows.
const QString baiduLine =
    QStringLiteral("http://data.zz.baidu.com/urls?site=https://a.example&token=AAAAbbbbCCCCdddd");
// IndexNow push line; its key is checked below to be masked out of the table in the same way.
const QString indexNowLine =
    QStringLiteral("https://api.indexnow.org/indexnow?key=0123456789abcdef0123456789abcdef");
// 16:00 in Beijing, where both engines count their days.
const QDateTime now(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);

// Noon in Beijing (04:00 UTC) of a day in the test year, so each batch falls on the same calendar
// day in UTC and in Beijing, and a batch dated on now's day comes before now.
QDateTime at(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(4, 0), Qt::UTC);
}

// Formats a time in the machine's local zone, as the panel's tables show it, so the expectations
// hold whatever zone the test runs in.
QString local(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Builds the URL of page number on the host named by the letter; init puts the 'a' pages in the
// Baidu line's list and the 'b' pages in the IndexNow line's.
QString url(char site, int number)
{
    return QStringLiteral("https://%1.example/%2.html").arg(QLatin1Char(site)).arg(number);
}

// Records the URLs as one accepted batch under the engine key, dated by the history's clock; the
// UTF-8 copies live in a local vector because recordAccepted receives only a begin/end pair over
// them.
bool record(PushHistory& history, const QString& key, const QStringList& urls)
{
    std::vector<QByteArray> utf8;
    for (const QString& text : urls)
        utf8.push_back(text.toUtf8());
    return history.recordAccepted(key, {utf8.begin(), utf8.end()});
}

// Gives an empty string for a cell without an item, so a missing cell shows up as a mismatch
// instead of a crash.
QStringList rowOf(const QTableWidget* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells.append(table->item(row, column) ? table->item(row, column)->text() : QString());
    return cells;
}

// Every column is assumed to have a header item; a missing one would be dereferenced.
QStringList headerOf(const QTableWidget* table)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells.append(table->horizontalHeaderItem(column)->text());
    return cells;
}

} // namespace

// The statistics tab over a real data folder: a Baidu line and an IndexNow line, a history of
// several days and a quota file, as the push records them.
class TestStatisticsPanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void table_showsEachLinesFigures();
    void chart_onePerLine_andTheKnownQuota_data();
    void chart_onePerLine_andTheKnownQuota();
    void search_eachAcceptanceOrNever();
    void csv_tableAndPerDay_asTheHistoryHolds();
    void csv_fileThatCannotBeWritten_errorBox();
    void batchRecordedLater_reachesTheTable();
    void hiddenPanel_readsWhenShown();
    void readersTraces_areNoChange();
    void window_fifthTab_usesTheFolderAndSkipDays();

private:
    // Creates, sizes and shows a panel on the test folder and waits for its first read;
    // skipAcceptedDays goes straight to setDataFolder.
    std::unique_ptr<StatisticsPanel> shownPanel(int skipAcceptedDays = 0);
    // True once a read beyond readsBefore has finished and no read is running; false after ten
    // seconds.
    bool waitForRead(StatisticsPanel& panel, int readsBefore);

    // A fresh temporary directory per test: init replaces it and cleanup deletes it with every
    // file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_baiduKey;
    QString m_indexNowKey;
    // Collects each message box shown; most tests expect it to stay empty.
    RecordingMessageBoxes m_boxes;
    // Built over m_boxes and handed to each StatisticsPanel, so the boxes a panel shows end up in
    // m_boxes.
    std::unique_ptr<HandlerGuard> m_guard;
    QString m_savedAs; // what the file dialog answers
};

void TestStatisticsPanel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->path() + u'/';
    m_boxes.shown.clear();
    m_guard = std::make_unique<HandlerGuard>(m_boxes);
    // Each interface line pairs a push URL with its list file after '|'; the first line becomes
    // row 1 and the second row 2.
    TextFile::writeLines(
        m_folder + QString::fromUtf16(InterfaceSelector::FileName),
        {baiduLine + QStringLiteral("|list.txt"), indexNowLine + QStringLiteral("|list2.txt")});
    TextFile::writeLines(m_folder + QStringLiteral("list.txt"),
                         {url('a', 1), url('a', 2), url('a', 3), url('a', 4), url('a', 5)});
    TextFile::writeLines(m_folder + QStringLiteral("list2.txt"),
                         {url('b', 1), url('b', 2), url('b', 3), url('b', 4)});
    // Engine keys are what the history and quota file are filed under; the two must differ or the
    // lines' figures would merge.
    m_baiduKey = PushEngines::forPushUrl(baiduLine)->key();
    m_indexNowKey = PushEngines::forPushUrl(indexNowLine)->key();
    QVERIFY(m_baiduKey != m_indexNowKey);

    // The history reads the time from this variable through the reference capture, so each
    // assignment below dates the next batch; history is destroyed at the end of init, before clock
    // goes away.
    QDateTime clock;
    PushHistory history(m_folder, [&clock] { return clock; });
    QVERIFY(history.isUsable());
    // Baidu: one URL 23 days before now, two URLs two days before, and two today, one of them
    // accepted a second time.
    clock = at(11, 20);
    QVERIFY(record(history, m_baiduKey, {url('a', 4)}));
    clock = at(12, 11);
    QVERIFY(record(history, m_baiduKey, {url('a', 1), url('a', 2)}));
    clock = at(12, 12);
    // IndexNow: three URLs yesterday; its run then ended misconfigured, and the engine's text is
    // kept for the result column.
    QVERIFY(record(history, m_indexNowKey, {url('b', 1), url('b', 2), url('b', 3)}));
    QVERIFY(history.recordRunEnd(InterfaceSelector::recordName({indexNowLine, "list2.txt"}),
                                 PushHistory::RunOutcome::Misconfigured,
                                 QStringLiteral("403 key not valid, for this site")));
    clock = at(12, 13);
    QVERIFY(record(history, m_baiduKey, {url('a', 3), url('a', 1)}));
    QVERIFY(history.recordRunEnd(InterfaceSelector::recordName({baiduLine, "list.txt"}),
                                 PushHistory::RunOutcome::Accepted));
    // Dated at now, so the seven remaining count for today.
    QuotaBook quota(m_folder, [] { return now; });
    QVERIFY(quota.learned(m_baiduKey, 7));
}

void TestStatisticsPanel::cleanup()
{
    // Deleting the directory removes everything the test wrote, so no history carries into the
    // next test.
    m_dir.reset();
}

bool TestStatisticsPanel::waitForRead(StatisticsPanel& panel, int readsBefore)
{
    // Spins the event loop so queued read results are delivered, polling both the read count and
    // the reading flag.
    return runEventLoopUntil([&] { return panel.readsDone() > readsBefore && !panel.isReading(); },
                             10000);
}

std::unique_ptr<StatisticsPanel> TestStatisticsPanel::shownPanel(int skipAcceptedDays)
{
    auto panel = std::make_unique<StatisticsPanel>(*m_guard);
    // Today's counts and the quota are computed against this fixed time.
    panel->setClock([] { return now; });
    // Shrinks the panel's timers so debounced rereads come quickly.
    panel->setTimerScale(0.01);
    // Save dialogs answer with m_savedAs, so an empty m_savedAs acts as a declined dialog.
    panel->setSaveFileName([this](QWidget*, const QString&, const QString&) { return m_savedAs; });
    panel->resize(529, 801);
    panel->setDataFolder(m_folder, {}, skipAcceptedDays);
    panel->show();
    // A timeout only warns and the panel is still returned, so the calling test's own comparisons
    // report the failure.
    if (!waitForRead(*panel, 0))
        qWarning("the first read did not end");
    return panel;
}

void TestStatisticsPanel::table_showsEachLinesFigures()
{
    const auto panel = shownPanel();
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("statisticsTable"));
    QVERIFY(table);
    QCOMPARE(headerOf(table),
             (QStringList{"行", "推送地址", "列表", "今日接受", "7天接受", "30天接受",
                          "今日剩余配额", "上次结束", "结果", "待推送"}));
    QCOMPARE(table->rowCount(), 2);
    // Baidu: 2 today, 2 more this week, 1 more this month; 7 left of 9 today; of five URLs
    // only the fifth was never accepted.
    QCOMPARE(rowOf(table, 0), (QStringList{"1", PushEngines::maskedPushUrl(baiduLine), "list.txt",
                                           "2", "4", "5", "7", local(at(12, 13)), "已接受", "1"}));
    // IndexNow has no quota; the engine's word is kept.
    QCOMPARE(rowOf(table, 1), (QStringList{"2", PushEngines::maskedPushUrl(indexNowLine),
                                           "list2.txt", "0", "3", "3", "-", local(at(12, 12)),
                                           "配置错误:403 key not valid, for this site", "1"}));
    // The masked URLs must not contain these fragments of the token and the key.
    QVERIFY(!rowOf(table, 0).join(u' ').contains(QStringLiteral("AAAAbbbb")));
    QVERIFY(!rowOf(table, 1).join(u' ').contains(QStringLiteral("0123456789abcdef")));
    // A normal read shows no message box.
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestStatisticsPanel::chart_onePerLine_andTheKnownQuota_data()
{
    // choice is the index set in the days combo box; days is the span it must select.
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("days");
    QTest::newRow("30 days") << 0 << 30;
    QTest::newRow("90 days") << 1 << 90;
}

void TestStatisticsPanel::chart_onePerLine_andTheKnownQuota()
{
    QFETCH(int, choice);
    QFETCH(int, days);
    const auto panel = shownPanel();
    panel->findChild<QComboBox*>(QStringLiteral("statisticsDays"))->setCurrentIndex(choice);
    QCOMPARE(panel->shownDays(), days);
    auto* view = panel->findChild<QChartView*>(QStringLiteral("statisticsChart"));
    QVERIFY(view);
    const auto series = view->chart()->series();
    // Baidu's line, having a daily quota, gets its series followed by a dashed quota series;
    // IndexNow has no quota and adds only its own series.
    QCOMPARE(series.size(), 3);
    auto* baidu = qobject_cast<QLineSeries*>(series[0]);
    auto* quota = qobject_cast<QLineSeries*>(series[1]);
    auto* indexNow = qobject_cast<QLineSeries*>(series[2]);
    QVERIFY(baidu && quota && indexNow);
    QCOMPARE(baidu->name(), QStringLiteral("1: ") + PushEngines::maskedPushUrl(baiduLine));
    QCOMPARE(indexNow->name(), QStringLiteral("2: ") + PushEngines::maskedPushUrl(indexNowLine));
    QCOMPARE(quota->name(), QStringLiteral("1 每日配额"));
    QCOMPARE(quota->pen().style(), Qt::DashLine);

    const QDate today(2026, 12, 13);
    // X is the start of each day in local time, in milliseconds since the epoch.
    const auto x = [](QDate day) { return qreal(day.startOfDay().toMSecsSinceEpoch()); };
    // One point per day from days-1 days back to today, oldest first, with zero for any day
    // without acceptances.
    const auto expected = [&](const QMap<QDate, int>& accepted) {
        QList<QPointF> points;
        for (int back = days - 1; back >= 0; --back) {
            const QDate day = today.addDays(-back);
            points.append(QPointF(x(day), accepted.value(day)));
        }
        return points;
    };
    QCOMPARE(
        baidu->points(),
        expected({{QDate(2026, 11, 20), 1}, {QDate(2026, 12, 11), 2}, {QDate(2026, 12, 13), 2}}));
    QCOMPARE(indexNow->points(), expected({{QDate(2026, 12, 12), 3}}));
    // Today's quota: the 2 accepted and the 7 that remain.
    QCOMPARE(quota->points(), (QList<QPointF>{{x(today.addDays(1 - days)), 9.0}, {x(today), 9.0}}));
}

void TestStatisticsPanel::search_eachAcceptanceOrNever()
{
    const auto panel = shownPanel();
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("searchUrl"));
    auto* results = panel->findChild<QTableWidget*>(QStringLiteral("searchResults"));
    auto* summary = panel->findChild<QLabel*>(QStringLiteral("searchSummary"));
    QVERIFY(edit && results && summary);

    int searches = 0;
    // Counts searched signals so each step waits for its own search to finish.
    connect(panel.get(), &StatisticsPanel::searched, this, [&searches] { ++searches; });
    // Pasted with spaces around, entered with the Enter key.
    edit->setText(QStringLiteral("  ") + url('a', 1) + QStringLiteral(" "));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(runEventLoopUntil([&] { return searches == 1; }, 10000));
    // The summary reports a1's two acceptances.
    QVERIFY2(summary->text().contains(QStringLiteral("2")), qPrintable(summary->text()));
    QCOMPARE(headerOf(results), (QStringList{"接受时间", "引擎键", "接口行"}));
    QCOMPARE(results->rowCount(), 2);
    // Newest acceptance first; the third column is the interface line number.
    QCOMPARE(rowOf(results, 0), (QStringList{local(at(12, 13)), m_baiduKey, "1"}));
    QCOMPARE(rowOf(results, 1), (QStringList{local(at(12, 11)), m_baiduKey, "1"}));

    edit->setText(url('b', 2));
    // The button starts a search just as the Return key does.
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("searchButton")),
                      Qt::LeftButton);
    QVERIFY(runEventLoopUntil([&] { return searches == 2; }, 10000));
    QCOMPARE(results->rowCount(), 1);
    QCOMPARE(rowOf(results, 0), (QStringList{local(at(12, 12)), m_indexNowKey, "2"}));

    edit->setText(url('a', 5));
    // The keypad Enter key also starts a search.
    QTest::keyClick(edit, Qt::Key_Enter);
    QVERIFY(runEventLoopUntil([&] { return searches == 3; }, 10000));
    // A URL never accepted gives no rows, and the summary names it.
    QCOMPARE(results->rowCount(), 0);
    QVERIFY2(summary->text().contains(QStringLiteral("从未被接受")), qPrintable(summary->text()));
    QVERIFY2(summary->text().contains(url('a', 5)), qPrintable(summary->text()));
}

void TestStatisticsPanel::csv_tableAndPerDay_asTheHistoryHolds()
{
    const auto panel = shownPanel();
    // Checks the frame of an exported file, a UTF-8 byte order mark at the start and CRLF at the
    // end, and returns its rows without them; an unreadable file or a wrong frame gives a list
    // that cannot match.
    const auto readCsv = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        const QByteArray bytes = file.readAll();
        if (!bytes.startsWith("\xEF\xBB\xBF") || !bytes.endsWith("\r\n"))
            return QStringList{QStringLiteral("no BOM or no CRLF at the end")};
        return QString::fromUtf8(bytes.mid(3).chopped(2)).split(QStringLiteral("\r\n"));
    };

    m_savedAs = m_folder + QStringLiteral("table.csv");
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("exportTable")),
                      Qt::LeftButton);
    // The table export repeats the on-screen header and cells; the IndexNow result holds a comma,
    // so it is quoted.
    QCOMPARE(
        readCsv(m_savedAs),
        (QStringList{QStringLiteral("行,推送地址,列表,今日接受,7天接受,30天接受,今日剩余配额,"
                                    "上次结束,结果,待推送"),
                     QStringLiteral("1,%1,list.txt,2,4,5,7,%2,已接受,1")
                         .arg(PushEngines::maskedPushUrl(baiduLine), local(at(12, 13))),
                     QStringLiteral("2,%1,list2.txt,0,3,3,-,%2,\"配置错误:403 key not valid, for "
                                    "this site\",1")
                         .arg(PushEngines::maskedPushUrl(indexNowLine), local(at(12, 12)))}));

    m_savedAs = m_folder + QStringLiteral("days.csv");
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("exportPerDay")),
                      Qt::LeftButton);
    // The per-day export has one column per line, headed like the chart's series.
    QStringList expected{
        QStringLiteral("日期,1: %1,2: %2")
            .arg(PushEngines::maskedPushUrl(baiduLine), PushEngines::maskedPushUrl(indexNowLine))};
    const QMap<QDate, QString> accepted{{QDate(2026, 11, 20), QStringLiteral("1,0")},
                                        {QDate(2026, 12, 11), QStringLiteral("2,0")},
                                        {QDate(2026, 12, 12), QStringLiteral("0,3")},
                                        {QDate(2026, 12, 13), QStringLiteral("2,0")}};
    // Thirty rows, for the default 30-day span ending today, each with the Baidu and IndexNow
    // counts, or 0,0 when neither line accepted anything.
    for (QDate day = QDate(2026, 11, 14); day <= QDate(2026, 12, 13); day = day.addDays(1))
        expected.append(day.toString(Qt::ISODate) + u',' +
                        accepted.value(day, QStringLiteral("0,0")));
    QCOMPARE(readCsv(m_savedAs), expected);

    // Declined: nothing is written.
    m_savedAs.clear();
    // An empty answer from the save stub acts as a declined dialog.
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("exportTable")),
                      Qt::LeftButton);
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestStatisticsPanel::csv_fileThatCannotBeWritten_errorBox()
{
    const auto panel = shownPanel();
    // The subfolder does not exist, so the file cannot be created.
    m_savedAs = m_folder + QStringLiteral("no such folder/table.csv");
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("exportTable")),
                      Qt::LeftButton);
    // Exactly one error box, naming the path, and no file left behind.
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].icon, MessageIcon::Error);
    QVERIFY2(m_boxes.shown[0].text.contains(m_savedAs), qPrintable(m_boxes.shown[0].text));
    QVERIFY(!QFile::exists(m_savedAs));
}

void TestStatisticsPanel::batchRecordedLater_reachesTheTable()
{
    const auto panel = shownPanel();
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("statisticsTable"));
    // Column 3 is today's acceptances; before the change Baidu has 2.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2"));

    // Another program's history on the same folder, as quillory-push's would be.
    PushHistory other(m_folder, [] { return now; });
    QVERIFY(other.isUsable());
    QVERIFY(record(other, m_baiduKey, {url('a', 5)}));
    // The panel learns of the write through its watcher and rereads; the wait polls the cell, not
    // the read count.
    QVERIFY(
        runEventLoopUntil([&] { return table->item(0, 3)->text() == QStringLiteral("3"); }, 10000));
    // a5 accepted at now adds one to today, seven and thirty days: 2, 4, 5 become 3, 5, 6.
    QCOMPARE(rowOf(table, 0).mid(3, 3), (QStringList{"3", "5", "6"}));
    QCOMPARE(table->item(0, 9)->text(), QStringLiteral("0")); // nothing waits any more

    // And the quota file written anew.
    QuotaBook quota(m_folder, [] { return now; });
    // Rewriting Baidu's remaining quota to 4 must reach column 6 with no other action.
    QVERIFY(quota.learned(m_baiduKey, 4));
    QVERIFY(
        runEventLoopUntil([&] { return table->item(0, 6)->text() == QStringLiteral("4"); }, 10000));
}

void TestStatisticsPanel::hiddenPanel_readsWhenShown()
{
    const auto panel = shownPanel();
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("statisticsTable"));
    // The watcher and the debounce timer are found by object name, so the panel's reaction can be
    // watched without touching it.
    auto* watcher = panel->findChild<QFileSystemWatcher*>(QStringLiteral("statisticsWatcher"));
    auto* debounce = panel->findChild<QTimer*>(QStringLiteral("statisticsDebounce"));
    QVERIFY(watcher && debounce);
    QSignalSpy fileChanges(watcher, &QFileSystemWatcher::fileChanged);
    QSignalSpy folderChanges(watcher, &QFileSystemWatcher::directoryChanged);
    // Hidden before the write, so the change may only be noted, not read.
    panel->hide();
    const int reads = panel->readsDone();
    {
        // Scoped so the second history is closed before the wait.
        PushHistory other(m_folder, [] { return now; });
        QVERIFY(record(other, m_indexNowKey, {url('b', 4)}));
    }
    // The change is noted (the panel hears of it before the spies), not read while hidden.
    QVERIFY(runEventLoopUntil([&] { return !fileChanges.isEmpty() || !folderChanges.isEmpty(); },
                              10000));
    // While hidden, no reread is scheduled or running and the read count stays the same.
    QVERIFY(!debounce->isActive());
    QVERIFY(!panel->isReading());
    QCOMPARE(panel->readsDone(), reads);
    // Showing the panel starts the pending read.
    panel->show();
    QVERIFY(waitForRead(*panel, reads));
    // IndexNow's today count picks up b4.
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("1"));
}

// While the window's own history is open, the -wal file stays; each reader opens it (and, as
// root, gives it its owner again), which the watcher hears of.
void TestStatisticsPanel::readersTraces_areNoChange()
{
    // Kept open for the whole test, so its -wal file exists and has content.
    PushHistory writer(m_folder, [] { return now; });
    QVERIFY(record(writer, m_indexNowKey, {url('b', 4)}));
    const QString wal = m_folder + QLatin1String(PushHistory::FileName) + QStringLiteral("-wal");
    QVERIFY(QFileInfo(wal).size() > 0);
    const auto panel = shownPanel();
    auto* watcher = panel->findChild<QFileSystemWatcher*>(QStringLiteral("statisticsWatcher"));
    auto* debounce = panel->findChild<QTimer*>(QStringLiteral("statisticsDebounce"));
    QVERIFY(watcher && debounce);
    // The panel watches the -wal file itself.
    QVERIFY(watcher->files().contains(wal));
    // Lets anything started when the panel was shown settle before the read count is taken.
    QVERIFY(runEventLoopUntil([&] { return !debounce->isActive() && !panel->isReading(); }, 10000));
    const int reads = panel->readsDone();

    QSignalSpy fileChanges(watcher, &QFileSystemWatcher::fileChanged);
    QSignalSpy folderChanges(watcher, &QFileSystemWatcher::directoryChanged);
    {
        // Opened read-only and closed inside the scope; it adds no data.
        const PushHistory reader(m_folder, {}, PushHistory::Access::ReadOnly);
        QCOMPARE(reader.acceptancesOf(url('b', 4).toUtf8()).size(), std::size_t(1));
    }
    // Setting the same permissions changes the file's status but not its content.
    QVERIFY(QFile::setPermissions(wal, QFile::permissions(wal))); // its status changes
    // The panel hears of it before the spies.
    QVERIFY(runEventLoopUntil([&] { return !fileChanges.isEmpty() || !folderChanges.isEmpty(); },
                              10000));
    // Neither trace counts as a change: no debounce is started and no read happens.
    QVERIFY(!debounce->isActive());
    QVERIFY(!panel->isReading());
    QCOMPARE(panel->readsDone(), reads);
}

void TestStatisticsPanel::window_fifthTab_usesTheFolderAndSkipDays()
{
    // Skip days 1: what Baidu accepted yesterday and today is not waiting, the rest is.
    TextFile::writeLines(
        m_folder + QStringLiteral("quillory.ini"),
        {QStringLiteral("[settings]"), QStringLiteral("config_url=http://127.0.0.1:1/Config.ini"),
         QStringLiteral("skip_accepted_days=1"), QStringLiteral("history_days=36500")});
    // Runs the window on the test folder with its message boxes collected, the fixed clock, no
    // startup chain and short timers.
    WindowOptions options;
    options.appDir = m_folder;
    options.boxes = &m_boxes;
    options.clock = [] { return now; };
    options.startupChain = false;
    options.timerScale = 0.01;
    TForm1 window(options);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    QCOMPARE(pages->count(), 5);
    QCOMPARE(pages->tabText(4), QStringLiteral("推送统计"));
    auto* panel = window.findChild<StatisticsPanel*>();
    QVERIFY(panel);
    // The panel exists but stays hidden and unread until its tab is chosen.
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->readsDone(), 0);
    // Choosing the fifth tab shows the panel and starts its first read.
    pages->setCurrentIndex(4);
    QVERIFY(panel->isVisible());
    QVERIFY(waitForRead(*panel, 0));
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("statisticsTable"));
    QCOMPARE(table->rowCount(), 2);
    // Baidu: a2 and a4, accepted before yesterday, plus a5, never accepted, make 3; for IndexNow
    // all four URLs of its list are counted.
    QCOMPARE(table->item(0, 9)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(1, 9)->text(), QStringLiteral("4"));
    QVERIFY2(m_boxes.shown.isEmpty(), qPrintable(m_boxes.texts().join(u'\n')));
    window.close();
}

int main(int argc, char* argv[])
{
    // A full QApplication, because the tests create and show widgets.
    QApplication application(argc, argv);
    TestStatisticsPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_statistics_panel.moc"
