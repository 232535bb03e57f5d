#pragma once

#include "core/HttpClient.h"
#include "core/NetworkSettings.h"
#include "push/engines/PushEngine.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class InterfaceSelector;
class QuotaBook;
class RunControl;
class UrlList;
struct InterfaceEntry;
struct PushContext;

// One step of a push run: sends the next batch of the loaded list to the current interface's
// engine, reads the answer through the engine, logs it and decides what the run does next.
// The window's run and quillory-push both follow what it decides.
//
// The request is answered asynchronously; until then the step counts as running and the push
// tab's counters and selector take no input.
class BatchStep : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 6000;

    // Indices [begin, end) of PushList that a batch carries.
    struct Range
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool isEmpty() const { return begin >= end; }
    };

    // How a list came to its end.
    enum class ListEnd
    {
        Done,          // every batch went through
        OverQuota,     // given up: no quota left today
        Misconfigured, // the interface line is wrong (the engine's words say how)
        Failed,        // given up after too many failures in a row
    };

    // What an answered request brought, for a run that keeps figures.
    struct Report
    {
        bool preflight = false; // what comes before a batch (a key file, a token), no URL
        QString address;        // the request's address, its secrets hidden
        qsizetype sent = 0;     // URLs of the request, when it went out to the engine
        qsizetype leftOut = 0;  // URLs of the batch the engine does not take
        bool hasDailyQuota = false;
        qint64 elapsedMs = 0;  // from sending the request to its answer (or its failure)
        EngineOutcome outcome; // Failed also when the answer could not be read
        HttpResult result;
    };

    BatchStep(PushContext& context, InterfaceSelector& selector, RunControl& run,
              QObject* parent = nullptr);
    ~BatchStep() override;

    void setTimeouts(int connectMs, int readMs);
    // The proxy and the overall limit of each request.
    void setNetworkSettings(const NetworkSettings& network);
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    // With a book, batches never exceed the remaining quota it knows (null: as always).
    void setQuotaBook(QuotaBook* book) { m_quota = book; }
    // After this many failed batches in a row the list is given up (0: never, as the window).
    void setFailuresBeforeGivingUp(int failures) { m_failuresBeforeGivingUp = failures; }
    // Batches are formed and what must come before them is asked (a key file, a token), but no
    // batch goes out: wouldSend says what would, and the run goes on as if it had been taken.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }

    // Sends the next batch. post_tijiao (提交, submit) keeps its name of old on purpose.
    void post_tijiao();
    bool isRunning() const { return m_client != nullptr; }
    // Drops a request that is still out; its answer is never handled. The URLs of the dropped
    // request when it had gone out to the engine, else 0.
    qsizetype abandon();

    // The run ends before the current list did (a signal): the history says so for the line.
    void noteInterrupted();

    // The batch that starts at jin: at most batchSize URLs, never past zong or the list's end.
    static Range batchRange(qint64 jin, qint64 zong, qsizetype listCount, qsizetype batchSize);

signals:
    // The answer of a request has been handled (also when handling it raised an error).
    void stepFinished();
    // A request was answered, before the answer is handled.
    void batchAnswered(const BatchStep::Report& report);
    // A dry run: this batch would go out now, carrying `urls` URLs of [begin, end).
    void wouldSend(qsizetype begin, qsizetype end, qsizetype urls);
    // The list came to its end: the run goes on with the next interface (the window after its
    // pause, finding the list done).
    void listEnded(BatchStep::ListEnd how);
    // The interface line cannot work as it is, for this reason (English, one sentence, no
    // secret): the push URL's address, the site's key file, or the engine's own refusal.
    void misconfigured(const QString& reason);
    // What was learned of an answered batch could not be kept (the history or the quota file
    // could not be written): the run stops here.
    void localFilesFailed(const QString& reason);

private:
    void sendNext();
    void startRequest();
    void onAnswer(const HttpResult& result);
    void handle(const EngineOutcome& outcome);
    void onAccepted(const EngineOutcome& outcome);
    void onOverQuota(std::optional<qint64> remain);
    void learnQuota(const EngineOutcome& outcome);
    void keepSnapshot();
    void onMisconfigured(const EngineOutcome& outcome);
    void failedBatch();
    void countFailure();
    void giveUp(ListEnd how);
    void giveUpForQuota();
    void readListAgain();
    void onListReadAgain(bool loaded);
    void recordAccepted(const EngineOutcome& outcome);
    void listFinished();
    void recordListEnd(ListEnd how);
    QString recordName(const InterfaceEntry& entry);
    [[noreturn]] void failLocalFiles(const QString& what, const QString& path,
                                     const QString& reason);
    void setRunning(std::unique_ptr<HttpClient> client);

    PushContext& m_context;
    InterfaceSelector& m_selector;
    RunControl& m_run;
    HttpSettings m_httpSettings;
    std::unique_ptr<HttpClient> m_client;
    std::shared_ptr<PushEngine> m_engine; // the current batch's
    EngineRequest m_request;              // the request out, or the last one
    QElapsedTimer m_requestClock;         // since m_request went out
    Range m_batch;
    qint64 m_zong = 0;
    QuotaBook* m_quota = nullptr;
    int m_slowDowns = 0; // slow-downs in a row
    int m_failuresInARow = 0;
    int m_failuresBeforeGivingUp = 0;
    bool m_dryRun = false;
    QString m_lastProblem;            // why the last request failed or was refused
    quint64 m_endRecordedForList = 0; // the loaded list whose end the history holds
    qint64 m_resumeAt = -1;           // the list is read again: the failed batch's start
    int m_resumeIndex = -1;           // and the line it belongs to
};
