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

class PageControl;
class ProgramSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// How a window is set up; tests change what the program leaves at its defaults.
struct WindowOptions
{
    QString appDir;                // empty: the program's data folder, named in the log
    MessageBoxes* boxes = nullptr; // null: real message boxes
    double timerScale = 1.0;       // multiplies every timer period
    ActivityLog::Clock clock;      // null: the system clock
    QString programPath;           // empty: the running executable; its folder decides
    bool startupChain = true;      // false: FormShow leaves the start-up chain disarmed
    // Makes the collector's browser in the given place; null: the browser module.
    std::function<CrawlBrowser*(QWidget* place)> createBrowser;
};

// The program's only window: four tabs, the activity log and the timers that drive the push
// run and the start-up jobs. Its handlers hand the work to the core; it keeps no logic itself.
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

    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPushTab(QWidget* page);
    void buildUsageTab(QWidget* page);
    void buildCollectorTab(QWidget* page);
    void buildChangeLogTab(QWidget* page);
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

    Options m_options;
    WidgetMessageBoxes m_ownBoxes;
    MessageBoxes& m_boxes;
    HandlerGuard m_guard;
    ActivityLog m_log;

    PageControl* PageControl1 = nullptr;
    QLineEdit* zong = nullptr;
    QLineEdit* jin = nullptr;
    QLineEdit* cheng = nullptr;
    QLineEdit* jian = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* tingzhi = nullptr;
    QCheckBox* guaji = nullptr;
    QComboBox* jiekou = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Image1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label9 = nullptr;
    QWidget* Web1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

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
    bool m_shown = false;
};
