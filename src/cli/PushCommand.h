#pragma once

#include "cli/ConsoleOutput.h"
#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/MemoryPushPanel.h"
#include "push/run/PushContext.h"
#include "push/run/RunControl.h"

#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

struct PushOptions
{
    QString folder;         // holds 接口.txt and the lists
    QString interfaceFile;  // another interface file than the folder's; empty: the folder's
    QStringList interfaces; // line numbers (from 1) or push URLs; empty: all
    bool rotate = false;    // rotate through the interfaces without end
    int intervalMs = 5000;  // between two batches of a list
    int pauseMs = 60000;    // after a failed batch, and between rounds when rotating
    int attempts = 3;       // failed batches in a row before a list is given up (once mode)
    bool dryRun = false;
    bool allowMassDeletion = false; // more than a fifth of a sitemap gone is sent as deletions
    bool history = true;            // record accepted URLs (and read them for skipAcceptedDays)
    int historyDays = PushHistory::DefaultKeptDays; // accepted URLs older than this are dropped
    int skipAcceptedDays = 0; // > 0: leave out URLs accepted within these days
    int requestTimeoutMs = NetworkSettings::DefaultRequestTimeoutMs; // a request in all
    // The longest silence of the engine: long enough that a slow answer is waited for rather
    // than the batch sent (and counted) again.
    int readTimeoutMs = 30000;
    bool quiet = false;    // errors and the summary only
    bool verbose = false;  // each request's status and time too
    bool json = false;     // the summary as JSON Lines on stdout; the log on stderr
    bool showUrls = false; // a dry run shows every URL of each batch
};

// Exit status of a push without a window.
enum PushExit
{
    PushOk = 0,             // every chosen list went through
    PushUsage = 2,          // bad options
    PushConfiguration = 3,  // interface file or a list file missing or malformed
    PushQuotaExhausted = 4, // the engine refused a list for quota (400/401)
    PushFailure = 5,        // a list given up after network or engine failures
    PushFolderBusy = 6,     // another push of this folder is running
    PushLocalFiles = 7,     // the folder, its lock, the history or the quota file unusable
    PushInterrupted = 8,    // ended by SIGINT or SIGTERM
};

// Pushes the chosen lists with the window's own push logic, logging to stdout.
class PushCommand : public QObject, public RunControl
{
    Q_OBJECT
public:
    // The options, or the exit status when the arguments ask for no run (help, version, errors).
    static std::variant<PushOptions, int> parse(const QStringList& arguments);

    explicit PushCommand(PushOptions options, QObject* parent = nullptr);

    // Runs the application's event loop until every chosen list went through (never, when
    // rotating) or until interrupt(); the exit status.
    int run();
    void interrupt();
    // Whether stderr is a terminal (the progress line is shown only there); isatty by default.
    void setTerminalCheck(std::function<bool()> isTerminal)
    {
        m_isTerminal = std::move(isTerminal);
    }

    void pressStart() override { m_next = Next::Batch; }
    void armPause() override
    {
        if (m_next != Next::Batch)
            m_next = Next::Pause;
    }
    void armSlowDownPause(int consecutive) override
    {
        armPause();
        m_slowDownPauseMs = slowDownPauseMs(m_options.pauseMs, consecutive);
    }

signals:
    void finished(); // the exit status is known

private:
    enum class Next
    {
        None,
        Batch,
        Pause
    };
    struct Tally
    {
        QString url;
        QString quotaKey;
        QTimeZone quotaZone;  // where the engine's day is counted
        qint64 sent = 0;      // URLs in requests that reached the engine
        qint64 accepted = 0;  // as the engine counted them
        qint64 refused = 0;   // named by the engine as not taken, or not the site's
        qint64 overQuota = 0; // in requests refused whole for quota
        QString remain = QStringLiteral("?");
        PushExit outcome = PushOk;
        int line = 0;           // in the interface file, from 1
        QString list;           // the list file or sitemap, its secrets hidden
        qsizetype maxBatch = 1; // the engine's largest batch
        bool hasDailyQuota = true;
        bool ended = false;     // its list came to an end in this round
        qint64 batchesDone = 0; // batches of the list that went through in this round
    };

    bool localFilesUsable();
    void onMisconfigured(const QString& reason);
    void onLocalFilesFailed(); // the error box (stderr) says what failed
    bool chooseInterfaces();
    void startInterface();
    void onListLoaded(bool loaded);
    void onWouldSend(qsizetype begin, qsizetype end, qsizetype urls);
    void step();
    void onAnswered(const BatchStep::Report& report);
    void onStepFinished();
    void endInterface(PushExit outcome);
    void finish(int code);
    void printSummary();
    void printJsonSummary(int code);
    void logText(const QString& line); // the log's stream, unless quiet
    void showProgress();
    bool openLocalFiles();

    PushOptions m_options;
    MemoryPushPanel m_panel;
    ActivityLog m_log;
    ConsoleMessageBoxes m_boxes;
    HandlerGuard m_guard;
    PushContext m_context;
    InterfaceSelector m_selector;
    BatchStep m_step;
    std::unique_ptr<QuotaBook> m_quota;
    std::unique_ptr<PushHistory> m_history;
    QList<int> m_chosen;
    QList<Tally> m_tallies;
    int m_current = -1; // position in m_chosen
    bool m_newRound = false;
    bool m_awaitingList = false;   // the interface's sitemap is being read
    bool m_stepWhenLoaded = false; // a batch is due once the list read again has arrived
    Next m_next = Next::None;
    std::optional<BatchStep::ListEnd> m_listEnd; // the list came to its end in this step
    int m_unreadAnswers = 0;                     // steps in a row that ended in an error
    int m_slowDownPauseMs = 0; // the engine asked to slow down: this pause instead of the usual
    QTimer m_wait;             // before the next batch
    QTimer m_roundPause;       // before the next round, when rotating
    int m_exitCode = -1;
    std::FILE* m_logStream = stdout; // stderr when stdout carries JSON
    std::function<bool()> m_isTerminal;
    bool m_batchThisStep = false; // a batch went through (or would have) in this step
};
