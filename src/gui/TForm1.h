#pragma once

#include "collector/LinkCrawl.h"
#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/ToolkitTimer.h"
#include "gui/WidgetMessageBoxes.h"
#include "gui/WindowContentPanel.h"
#include "gui/WindowCrawlPanel.h"
#include "gui/WindowPushPanel.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/FolderPushLock.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/PushContext.h"
#include "push/run/PushRun.h"
#include "update/StartupChain.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ElasticPage;
class PageControl;
class ProgramSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StatisticsPanel;
class UsageHelp;

// How a window is set up; tests change what the program leaves at its defaults.
struct WindowOptions
{
    QString appDir;                // empty: the program's data folder, named in the log
    MessageBoxes* boxes = nullptr; // null: real message boxes
    double timerScale = 1.0;       // multiplies every timer period
    ActivityLog::Clock clock;      // null: the system clock
    QString programPath;           // empty: the running executable; its folder decides
    bool startupChain = true;      // false: FormShow leaves the start-up chain disarmed
    bool fitScreen = false;        // true: opens fitted to its screen (ScreenFitter), as the
                                   // program's window does
    // Makes the collector's browser in the given place; null: the browser module.
    std::function<CrawlBrowser*(QWidget* place)> createBrowser;
};

// The program's only window (TForm1, the name it has always had): five tabs, the activity log and
// the timers that drive the push run and the start-up jobs. Its handlers hand the work to the core;
// it keeps no logic itself.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    using Options = WindowOptions;
    static constexpr int MaxLogLines = 20000; // the activity log keeps the newest

    explicit TForm1(const Options& options = Options(), QWidget* parent = nullptr);
    ~TForm1() override;

    // Restores the window when minimised, else raises and activates it.
    void bringToFront();

    PushContext& push() { return *m_push; }
    ActivityLog& log() { return m_log; }
    PushRun& run() { return *m_run; }
    InterfaceSelector& selector() { return *m_selector; }
    LinkCrawl& crawl() { return *m_crawl; }
    StartupChain& startup() { return *m_startup; }
    // A new version to start once this program has ended; empty when none.
    const QString& restartProgram() const { return m_restartProgram; }
    const QString& appDir() const { return m_push->appDir; }

    // The window's show and close handlers, under the names they have always had.
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPushTab(ElasticPage* page);
    void buildUsageTab(ElasticPage* page);
    void buildCollectorTab(ElasticPage* page);
    void buildChangeLogTab(ElasticPage* page);
    void buildStatisticsTab(ElasticPage* page);
    // The window at a new fixed size: the pages' views give up or take back the room.
    void resizeTo(QSize size);
    void connectHandlers();
    void createCrawl();
    void createStartupChain();
    void useDataFolder();
    QString programPath() const;
    QString programFolder() const;
    // A push run of this folder is one at a time, also against quillory-push.
    void takeFolderPushLock();
    void releaseFolderIfIdle();
    void useQuotaBookIfAsked(const ProgramSettings& settings);
    void usePushHistoryIfAsked(const ProgramSettings& settings);
    void openPushHistory();

    Options m_options;
    WidgetMessageBoxes m_ownBoxes;
    MessageBoxes& m_boxes;
    HandlerGuard m_guard;
    ActivityLog m_log;

    // The controls keep the names operators and their notes have always used (also the
    // widgets' object names), on purpose; what each one is:
    PageControl* PageControl1 = nullptr;     // the tabs
    QLineEdit* zong = nullptr;               // 总: URLs in the loaded list
    QLineEdit* jin = nullptr;                // 进度: the line the next batch starts at
    QLineEdit* cheng = nullptr;              // 成功: URLs accepted
    QLineEdit* jian = nullptr;               // 间隔: seconds between batches
    QPushButton* Button1 = nullptr;          // 开始推送, the start button
    QCheckBox* tingzhi = nullptr;            // 停止推送, stop
    QCheckBox* guaji = nullptr;              // 挂机, unattended: rotate through the interfaces
    QComboBox* jiekou = nullptr;             // 接口, the interface selector
    QPlainTextEdit* Memo1 = nullptr;         // the push log
    QLabel* Image1 = nullptr;                // the usage picture
    QLineEdit* Edit1 = nullptr;              // the collector's start address
    QPushButton* Button3 = nullptr;          // 开始抓取, start collecting
    QCheckBox* CheckBox1 = nullptr;          // 停止抓取, stop collecting
    QLabel* Label9 = nullptr;                // the collector's status
    QWidget* Web1 = nullptr;                 // the place of the embedded browser
    QPushButton* Button4 = nullptr;          // 保存列表, save the collected list
    QPlainTextEdit* Memo2 = nullptr;         // the change log
    UsageHelp* m_usageHelp = nullptr;        // over Image1 until a picture is shown
    StatisticsPanel* m_statistics = nullptr; // the statistics tab

    std::unique_ptr<WindowPushPanel> m_panel;
    std::unique_ptr<PushContext> m_push;
    std::unique_ptr<InterfaceSelector> m_selector;
    std::unique_ptr<PushRun> m_run;
    std::unique_ptr<WindowCrawlPanel> m_crawlPanel;
    LinkCrawl* m_crawl = nullptr;
    std::unique_ptr<WindowContentPanel> m_contentPanel;
    StartupChain* m_startup = nullptr;
    QString m_restartProgram;
    std::unique_ptr<FolderPushLock> m_folderLock;
    std::unique_ptr<QuotaBook> m_quota;
    std::unique_ptr<PushHistory> m_history;
    int m_historyKeptDays = 0; // > 0: the history is wanted, and keeps this many days
    bool m_shown = false;
};
