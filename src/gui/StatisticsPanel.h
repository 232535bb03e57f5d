#pragma once

#include "push/records/PushHistory.h"
#include "push/run/PushStatus.h"

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class HandlerGuard;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The statistics tab: what each interface line of the data folder had accepted per day (a
// chart), its figures today (a table), when a URL was accepted (a search), and both as CSV.
//
// It reads the push history and the quota file in a worker thread (a PushStatus of its own
// there: a database connection belongs to the thread that opened it), again when a run of the
// window or of quillory-push on the same folder records a batch: the files are watched, the
// changes gathered for a moment, and read only while the tab is shown. A change that comes
// during a read leads to one more read after it.
class StatisticsPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DebounceMs = 500; // changes this close together make one read
    static constexpr int ReadDays = 90;    // the longest range the chart shows
    using Clock = PushStatus::Clock;
    // Asks for the file to save a CSV file as; empty: the operator declined.
    using SaveFileName = std::function<QString(QWidget* parent, const QString& caption,
                                               const QString& suggestedPath)>;

    explicit StatisticsPanel(const HandlerGuard& guard, QWidget* parent = nullptr);
    ~StatisticsPanel() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTimerScale(double scale);
    void setSaveFileName(SaveFileName saveFileName) { m_saveFileName = std::move(saveFileName); }
    // appDir: the data folder with its trailing separator; interfaceFile: the operator's own,
    // empty for the folder's; skipAcceptedDays: what the push run leaves out (0: none).
    void setDataFolder(const QString& appDir, const QString& interfaceFile, int skipAcceptedDays);

    // What the last read found.
    const std::vector<InterfaceStatus>& interfaces() const { return m_interfaces; }
    int readsDone() const { return m_readsDone; }
    bool isReading() const { return m_read.isRunning(); }
    int shownDays() const;

    // The handlers; the export ones throw QuilloryError when the file cannot be written.
    void search();
    void exportTable();
    void exportPerDay();

signals:
    void updated();  // a read's figures are shown
    void searched(); // a search's answer is shown

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ReadResult
    {
        bool ok = false;
        QString error;
        std::vector<InterfaceStatus> interfaces;
    };
    struct SearchResult
    {
        QString url;
        bool ok = false;
        QString error;
        std::vector<PushHistory::Acceptance> found;
    };

    void buildControls();
    void filesTouched();
    void changed();
    void startRead();
    void readFinished();
    void startSearch(const QString& url);
    void searchFinished();
    void watchFiles();
    QStringList watchedFiles() const;
    QString filesSignature() const;
    void showTable();
    void showChart();
    void saveCsv(const QString& caption, const QString& fileName, const QByteArray& csv);

    const HandlerGuard& m_guard;
    Clock m_clock;
    SaveFileName m_saveFileName;
    QString m_appDir;
    QString m_interfaceFile;
    int m_skipAcceptedDays = 0;

    QComboBox* m_days = nullptr;
    QPushButton* m_exportTable = nullptr;
    QPushButton* m_exportPerDay = nullptr;
    QLabel* m_state = nullptr;
    QChartView* m_chartView = nullptr;
    QChart* m_chart = nullptr;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_searchUrl = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLabel* m_searchSummary = nullptr;
    QTableWidget* m_searchResults = nullptr;

    QFileSystemWatcher m_watcher;
    QString m_signature; // the watched files as the last read began
    QTimer m_debounce;
    double m_timerScale = 1.0;
    QFutureWatcher<ReadResult> m_read;
    bool m_stale = true; // changed since the last read began
    bool m_readAgain = false;
    int m_readsDone = 0;
    QFutureWatcher<SearchResult> m_search;
    std::optional<QString> m_nextSearch;

    std::vector<InterfaceStatus> m_interfaces;
};
