/*
 * Shows push statistics for a data folder: a table and a per-day chart of accepted URLs for each
 * interface, and a search for when one URL was accepted. A QFileSystemWatcher on the folder and on
 * its history, -wal, quota and interface files calls filesTouched. A changed size-and-time
 * signature there marks the panel stale and starts a single-shot debounce, which then launches a
 * read on a worker thread through QtConcurrent. readFinished refills the table and chart on the
 * GUI thread and reads again if a change arrived meanwhile. Searches run the same way, one at a
 * time, and exports write the current figures to CSV through QSaveFile.
 */
#include "gui/StatisticsPanel.h"

#include "core/HandlerGuard.h"
#include "core/QuilloryError.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/StatusCsv.h"
#include "push/run/StatusTable.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

// Upper limit, in pixels, for a column after it has been sized to its contents.
constexpr int MaxColumnWidth = 180;

QTableWidget* textTable(QWidget* parent, const char* name)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab moves the focus on to the next control rather than from cell to cell, which the panel's
    // tab order relies on.
    table->setTabKeyNavigation(false);
    // Elided in the middle, so both the start and the end of a long URL stay visible.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    return table;
}

void fill(QTableWidget* table, const QStringList& header, const QList<QStringList>& rows)
{
    // clear() deletes the old items and header labels; the column count is then set anew from the
    // header.
    table->clear();
    table->setColumnCount(int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        // Cells past the end of a short row stay empty.
        for (int column = 0; column < rows[row].size(); ++column) {
            auto* item = new QTableWidgetItem(rows[row][column]);
            item->setToolTip(rows[row][column]);
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    // A long push URL or reason leaves room for the figures beside it: its whole text is in
    // the tooltip and the CSV file.
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, std::min(table->columnWidth(column), MaxColumnWidth));
}

} // namespace

StatisticsPanel::StatisticsPanel(const HandlerGuard& guard, QWidget* parent)
    : QWidget(parent), m_guard(guard),
      m_saveFileName([](QWidget* owner, const QString& caption, const QString& suggested) {
          // saveCsv reaches the dialog only through m_saveFileName, passing the panel as owner and
          // a path suggested in the data folder; the filter offers .csv files.
          return QFileDialog::getSaveFileName(owner, caption, suggested,
                                              StatisticsPanel::tr("CSV 文件 (*.csv)"));
      }),
      m_watcher(this), m_debounce(this)
{
    buildControls();
    m_watcher.setObjectName(QStringLiteral("statisticsWatcher"));
    m_debounce.setObjectName(QStringLiteral("statisticsDebounce"));
    // Single-shot, and start() restarts a running countdown, so a burst of changes closer together
    // than the interval leads to one read.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(DebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &StatisticsPanel::startRead);
    connect(&m_read, &QFutureWatcher<ReadResult>::finished, this, &StatisticsPanel::readFinished);
    connect(&m_search, &QFutureWatcher<SearchResult>::finished, this,
            &StatisticsPanel::searchFinished);
    // Either tells of a change; whether what is shown may differ the files' sizes and times
    // say. (The folder also tells of files that appear or are replaced, such as a new -wal file
    // or the quota file written anew; the lists and the lock coming and going change nothing
    // shown, and neither do the reads themselves.)
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &StatisticsPanel::filesTouched);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &StatisticsPanel::filesTouched);
}

// A read still running works on the folder's files with the panel's clock: it is joined
// before they go. A join runs no events (no timer or click comes in between) and lasts at most
// one read, some tens of milliseconds even for a history of millions of URLs.
StatisticsPanel::~StatisticsPanel()
{
    m_read.waitForFinished();
    m_search.waitForFinished();
}

void StatisticsPanel::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("显示:"), this));
    m_days = new QComboBox(this);
    m_days->setObjectName(QStringLiteral("statisticsDays"));
    // The item's data is the number of days to show; the 90-day item stores ReadDays, the span
    // each read covers.
    m_days->addItem(tr("最近30天"), 30);
    m_days->addItem(tr("最近90天"), ReadDays);
    top->addWidget(m_days);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("statisticsState"));
    m_state->setWordWrap(true);
    top->addWidget(m_state, 1);
    m_exportTable = new QPushButton(tr("导出表格"), this);
    m_exportTable->setObjectName(QStringLiteral("exportTable"));
    top->addWidget(m_exportTable);
    m_exportPerDay = new QPushButton(tr("导出每日数据"), this);
    m_exportPerDay->setObjectName(QStringLiteral("exportPerDay"));
    top->addWidget(m_exportPerDay);
    layout->addLayout(top);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    QFont legendFont = font();
    legendFont.setPixelSize(11);
    m_chart->legend()->setFont(legendFont);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("statisticsChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_chartView, 1);

    m_table = textTable(this, "statisticsTable");
    m_table->setFixedHeight(150);
    layout->addWidget(m_table);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("网址:"), this));
    m_searchUrl = new QLineEdit(this);
    m_searchUrl->setObjectName(QStringLiteral("searchUrl"));
    m_searchUrl->setPlaceholderText(tr("粘贴一个网址,按回车查询它何时被接受"));
    m_searchUrl->setClearButtonEnabled(true);
    searchRow->addWidget(m_searchUrl, 1);
    m_searchButton = new QPushButton(tr("查询"), this);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    searchRow->addWidget(m_searchButton);
    layout->addLayout(searchRow);
    m_searchSummary = new QLabel(this);
    m_searchSummary->setObjectName(QStringLiteral("searchSummary"));
    m_searchSummary->setWordWrap(true);
    m_searchSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_searchSummary);
    m_searchResults = textTable(this, "searchResults");
    m_searchResults->setFixedHeight(120);
    layout->addWidget(m_searchResults);

    // A new span only redraws the chart from the data already read; it starts no read.
    connect(m_days, &QComboBox::currentIndexChanged, this, &StatisticsPanel::showChart);
    // saveCsv can throw QuilloryError, and the clicks reach it only through m_guard.wrap.
    connect(m_exportTable, &QPushButton::clicked, this, m_guard.wrap([this] { exportTable(); }));
    connect(m_exportPerDay, &QPushButton::clicked, this, m_guard.wrap([this] { exportPerDay(); }));
    connect(m_searchUrl, &QLineEdit::returnPressed, this, &StatisticsPanel::search);
    connect(m_searchButton, &QPushButton::clicked, this, &StatisticsPanel::search);
    setTabOrder(m_days, m_exportTable);
    setTabOrder(m_exportTable, m_exportPerDay);
    setTabOrder(m_exportPerDay, m_table);
    setTabOrder(m_table, m_searchUrl);
    setTabOrder(m_searchUrl, m_searchButton);
    setTabOrder(m_searchButton, m_searchResults);
    // Both tables get their headers here, so the columns are present before the first read or
    // search.
    fill(m_table, StatusTable::header(), {});
    fill(m_searchResults, {tr("接受时间"), tr("引擎键"), tr("接口行")}, {});
}

void StatisticsPanel::setTimerScale(double scale)
{
    m_timerScale = scale;
    // Scaled with the timers but never below 1 ms: a product below 1, such as 0.3, truncates to 0
    // and is raised to 1.
    m_debounce.setInterval(std::max(1, int(DebounceMs * scale)));
}

void StatisticsPanel::setDataFolder(const QString& appDir, const QString& interfaceFile,
                                    int skipAcceptedDays)
{
    m_appDir = appDir;
    m_interfaceFile = interfaceFile;
    // A negative number of days is clamped to 0.
    m_skipAcceptedDays = std::max(skipAcceptedDays, 0);
    // Everything watched for the previous folder is dropped first; the check skips removePaths
    // when nothing is watched.
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    // The folder itself is watched, so files that do not exist yet are noticed when they appear.
    m_watcher.addPath(QDir::cleanPath(m_appDir));
    watchFiles();
    // The panel is marked stale unconditionally, because the figures shown belong to another
    // folder.
    changed();
}

int StatisticsPanel::shownDays() const
{
    // Either 30 or ReadDays, taken from the data of the selected item.
    return m_days->currentData().toInt();
}

QStringList StatisticsPanel::watchedFiles() const
{
    const QString history = QDir(m_appDir).filePath(QString::fromLatin1(PushHistory::FileName));
    // Four paths in a fixed order; filesSignature concatenates them in that order, so the
    // signatures can be compared as strings.
    return {history, history + QStringLiteral("-wal"),
            QDir(m_appDir).filePath(QString::fromLatin1(QuotaBook::FileName)),
            InterfaceSelector::interfaceFileIn(m_appDir, m_interfaceFile)};
}

// A file that was not there, or was replaced by another of its name (the watcher then lets
// go of it), is watched from now on.
void StatisticsPanel::watchFiles()
{
    if (m_appDir.isEmpty())
        return;
    const QStringList watched = m_watcher.files();
    for (const QString& file : watchedFiles()) {
        // A missing file cannot be watched yet; the folder's change notice brings the panel back
        // here once it appears.
        if (!watched.contains(file) && QFileInfo::exists(file))
            m_watcher.addPath(file);
    }
}

// What a read depends on: the files' sizes and times of the last change of their contents. A
// reader of the history leaves an empty -wal file behind it when there was none, and as root
// gives the -wal file its owner again on each opening: neither is a change.
QString StatisticsPanel::filesSignature() const
{
    QString signature;
    for (const QString& file : watchedFiles()) {
        const QFileInfo info(file);
        // A missing file and an empty file both give "-;", so an empty -wal file appearing changes
        // nothing; a 4096-byte file last changed at epoch ms 1000 gives "4096 1000;".
        signature += info.exists() && info.size() > 0
                         ? QStringLiteral("%1 %2;")
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                         : QStringLiteral("-;");
    }
    return signature;
}

void StatisticsPanel::filesTouched()
{
    watchFiles();
    // Only a change in the size or modification time of a file with content marks the panel stale;
    // other notices end here.
    if (filesSignature() != m_signature)
        changed();
}

void StatisticsPanel::changed()
{
    m_stale = true;
    // No read starts while the panel is hidden; showEvent starts one when the panel is shown with
    // m_stale set.
    if (!m_appDir.isEmpty() && isVisible())
        m_debounce.start();
}

void StatisticsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale && !m_appDir.isEmpty())
        startRead();
}

void StatisticsPanel::startRead()
{
    // A pending debounce is cancelled, so a read started from showEvent is not followed by a
    // second one.
    m_debounce.stop();
    if (m_read.isRunning()) {
        // Only one read runs at a time; readFinished reads again when this flag is set.
        m_readAgain = true;
        return;
    }
    m_stale = false;
    // The signature is taken before the read starts, so a change during the read differs from it
    // and leads to one more read.
    m_signature = filesSignature();
    m_state->setText(tr("正在读取…"));
    PushStatus::Options options;
    options.skipAcceptedDays = m_skipAcceptedDays;
    options.days = ReadDays;
    // Every value is captured by copy, so the worker touches no member of the panel.
    m_read.setFuture(QtConcurrent::run(
        [appDir = m_appDir, interfaceFile = m_interfaceFile, clock = m_clock, options] {
            PushStatus status(appDir, interfaceFile, clock);
            ReadResult result;
            result.ok = status.read(options);
            result.error = status.errorText();
            result.interfaces = status.interfaces();
            return result;
        }));
}

void StatisticsPanel::readFinished()
{
    ReadResult result = m_read.result();
    ++m_readsDone;
    if (result.ok) {
        m_interfaces = std::move(result.interfaces);
        // The time shown comes from the panel's clock when one is set, else from the current UTC
        // time, and StatusTable::localTime formats it.
        m_state->setText(
            tr("更新于 %1")
                .arg(StatusTable::localTime(
                    (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch())));
    } else {
        // A failed read empties the interfaces, so the table and chart show no figures instead of
        // the old ones.
        m_interfaces.clear();
        m_state->setText(tr("无法读取统计:%1").arg(result.error));
    }
    showTable();
    showChart();
    // A change noticed during the read forces another read, started now if visible, otherwise by
    // showEvent.
    if (std::exchange(m_readAgain, false))
        m_stale = true;
    if (m_stale && isVisible())
        startRead();
    // Emitted after the table and chart are refilled, whether the read succeeded or failed.
    emit updated();
}

void StatisticsPanel::showTable()
{
    QList<QStringList> rows = StatusTable::table(m_interfaces);
    // The first row of StatusTable::table is the header; the rows after it are data.
    const QStringList header = rows.takeFirst();
    fill(m_table, header, rows);
}

void StatisticsPanel::showChart()
{
    // Series and axes are all removed and the axes deleted, so each call builds the chart from
    // scratch for the current data and span.
    m_chart->removeAllSeries();
    const auto axes = m_chart->axes();
    for (QAbstractAxis* axis : axes) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    auto* days = new QDateTimeAxis;
    days->setFormat(QStringLiteral("MM-dd"));
    // Ten ticks for the 90-day span, seven for 30 days.
    days->setTickCount(shownDays() > 30 ? 10 : 7);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    m_chart->addAxis(days, Qt::AlignBottom);
    m_chart->addAxis(counts, Qt::AlignLeft);

    // A point's x value is the day's local midnight in epoch milliseconds, the unit QDateTimeAxis
    // uses.
    const auto at = [](QDate day) { return qreal(day.startOfDay().toMSecsSinceEpoch()); };
    qint64 highest = 0;
    QDate first, last;
    for (const InterfaceStatus& status : m_interfaces) {
        const std::size_t count = status.acceptedPerDay.size();
        // Only the last shown entries are plotted: with 90 entries and 30 days shown, indexes 60
        // to 89.
        const std::size_t shown = std::min(count, std::size_t(shownDays()));
        if (shown == 0)
            continue;
        auto* series = new QLineSeries;
        series->setName(StatusTable::lineName(status));
        for (std::size_t index = count - shown; index < count; ++index) {
            series->append(at(status.dayOf(index)), qreal(status.acceptedPerDay[index]));
            highest = std::max(highest, status.acceptedPerDay[index]);
        }
        // The date range is the earliest first shown day and the latest today over all interfaces.
        const QDate from = status.dayOf(count - shown);
        const QDate to = status.today;
        first = first.isValid() ? std::min(first, from) : from;
        last = last.isValid() ? std::max(last, to) : to;
        m_chart->addSeries(series);
        series->attachAxis(days);
        series->attachAxis(counts);
        if (status.dailyQuota) {
            auto* quota = new QLineSeries;
            // A flat dashed line at the daily quota, from the first shown day to today, in the
            // colour of its interface's line; highest includes it so the line stays within the
            // axis.
            quota->setName(tr("%1 每日配额").arg(status.line));
            quota->append(at(from), qreal(*status.dailyQuota));
            quota->append(at(to), qreal(*status.dailyQuota));
            highest = std::max(highest, *status.dailyQuota);
            m_chart->addSeries(quota);
            quota->attachAxis(days);
            quota->attachAxis(counts);
            QPen pen(series->color());
            pen.setStyle(Qt::DashLine);
            pen.setWidth(2);
            quota->setPen(pen);
        }
    }
    // With no data the axis still covers the chosen span ending today: 30 days runs from today
    // minus 29 to today.
    if (first.isValid()) {
        days->setRange(first.startOfDay(), last.startOfDay());
    } else {
        const QDate today = QDate::currentDate();
        days->setRange(today.addDays(1 - shownDays()).startOfDay(), today.startOfDay());
    }
    // Leaves 10 % headroom above the highest value and a ceiling of at least 10, so an empty chart
    // still has an axis: highest 200 gives 220 before nice numbers round it.
    counts->setRange(0, std::max<qreal>(10, qreal(highest) * 1.1));
    counts->applyNiceNumbers();
}

void StatisticsPanel::search()
{
    const QString url = m_searchUrl->text().trimmed();
    // A search needs both a URL and a data folder.
    if (url.isEmpty() || m_appDir.isEmpty())
        return;
    if (m_search.isRunning()) {
        // While a search runs, this URL waits; a later one replaces it, so only the newest URL
        // waits.
        m_nextSearch = url;
        return;
    }
    startSearch(url);
}

void StatisticsPanel::startSearch(const QString& url)
{
    m_searchSummary->setText(tr("正在查询…"));
    m_search.setFuture(QtConcurrent::run([appDir = m_appDir, clock = m_clock, url] {
        // Each search opens its own read-only history on the worker thread.
        const PushHistory history(appDir, clock, PushHistory::Access::ReadOnly);
        SearchResult result;
        result.url = url;
        result.ok = history.isUsable();
        result.error = history.errorText();
        if (result.ok)
            result.found = history.acceptancesOf(url.toUtf8());
        return result;
    }));
}

void StatisticsPanel::searchFinished()
{
    const SearchResult result = m_search.result();
    if (!result.ok) {
        m_searchSummary->setText(tr("无法读取推送历史:%1").arg(result.error));
        // setRowCount(0) keeps the header labels, which fill's clear() would remove.
        m_searchResults->setRowCount(0);
    } else if (result.found.empty()) {
        m_searchSummary->setText(tr("%1 从未被接受(推送历史保留的天数内)").arg(result.url));
        m_searchResults->setRowCount(0);
    } else {
        m_searchSummary->setText(
            tr("%1 被接受 %2 次:").arg(result.url).arg(qsizetype(result.found.size())));
        // The header is read back from the table, where buildControls set it, so that fill can
        // clear the table and restore the header.
        QStringList header;
        for (int column = 0; column < m_searchResults->columnCount(); ++column)
            header.append(m_searchResults->horizontalHeaderItem(column)->text());
        // Uses the interfaces from the last read; after a failed read that list is empty.
        fill(m_searchResults, header, StatusTable::acceptances(result.found, m_interfaces));
    }
    // The waiting URL is taken and reset to empty before its search starts, so it is searched only
    // once.
    if (m_nextSearch)
        startSearch(*std::exchange(m_nextSearch, std::nullopt));
    emit searched();
}

void StatisticsPanel::exportTable()
{
    saveCsv(tr("导出统计表格"), QStringLiteral("quillory-statistics.csv"),
            StatusCsv::format(StatusTable::table(m_interfaces)));
}

void StatisticsPanel::exportPerDay()
{
    saveCsv(tr("导出每日接受数"), QStringLiteral("quillory-per-day.csv"),
            StatusCsv::format(StatusTable::perDay(m_interfaces, shownDays())));
}

void StatisticsPanel::saveCsv(const QString& caption, const QString& fileName,
                              const QByteArray& csv)
{
    // The suggested path is the file name inside the data folder; an empty result means the dialog
    // was cancelled, and nothing is written.
    const QString path = m_saveFileName(this, caption, QDir(m_appDir).filePath(fileName));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed write
    // leaves any existing file untouched.
    if (!file.open(QIODevice::WriteOnly))
        throw QuilloryError::cannotCreateFile(path, file.errorString());
    file.write(csv);
    // Write errors show up at commit, which throws with the file's error text.
    if (!file.commit())
        throw QuilloryError::cannotCreateFile(path, file.errorString());
}
