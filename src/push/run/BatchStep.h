#pragma once

#include "core/HttpClient.h"
#include "core/NetworkSettings.h"
#include "push/engines/IndexNowEndpoint.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class InterfaceSelector;
class QuotaBook;
class RunControl;
class UrlList;
struct PushContext;

// One step of a push run: sends the next batch of the loaded list to the current interface,
// reads the answer, logs it and decides what the run does next.
//
// The request is answered asynchronously; until then the step counts as running and the push
// tab's counters and selector take no input.
class BatchStep : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype BatchSize = 2000;
    static constexpr int DefaultTimeoutMs = 6000;

    // Indices [begin, end) of PushList that a batch carries.
    struct Range
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool isEmpty() const { return begin >= end; }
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

    void post_tijiao();
    // Checks the site's key file of the current list as its first batch would, sending nothing
    // else (a dry run); stepFinished follows. False when the interface needs no such check or
    // it was made already.
    bool checkKeyFileOnly();
    bool isRunning() const { return m_client != nullptr; }
    // Drops a request that is still out; its answer is never handled. The URLs of the dropped
    // request when it had gone out to the engine, else 0.
    qsizetype abandon();

    // The batch that starts at jin: at most batchSize URLs, never past zong or the list's end.
    static Range batchRange(qint64 jin, qint64 zong, qsizetype listCount,
                            qsizetype batchSize = BatchSize);
    // The batch size of an interface: Baidu's, or IndexNow's.
    static qsizetype batchSizeFor(const QString& pushUrl);
    // URLs of the last IndexNow batch left out for belonging to another host.
    qsizetype leftOutOfLastBatch() const { return m_leftOut; }
    // The batch's URLs joined by CR LF in the ANSI code page; empty lines are left out.
    static QByteArray batchBody(const UrlList& list, Range range);
    // The URLs (non-empty lines) in the range.
    static qsizetype urlCount(const UrlList& list, Range range);

signals:
    // The answer of a request has been handled (also when handling it raised an error).
    void stepFinished();
    // A batch of `sent` URLs got this answer (before it is handled).
    void batchAnswered(qsizetype sent, const HttpResult& result);
    // The list was given up for quota: refused by the engine (400, 401), or none left to send.
    void quotaExhausted();
    // The engine refused a batch with 400 or 401 for something other than the quota, with
    // this message ("token is not valid", "site error", …; empty when it gave none), before
    // the list is given up.
    void refusedForConfiguration(int code, const QString& message);
    // The interface line cannot work as it is, for this reason (English, one sentence, no
    // secret): the push URL's address or the site's key file is wrong. The window tries again
    // after the pause; a run without a window gives the list up.
    void misconfigured(const QString& reason);
    // What was learned of an answered batch could not be kept (the history or the quota file
    // could not be written): the run stops here.
    void localFilesFailed(const QString& reason);

private:
    void onAnswer(const HttpResult& result);
    void onFailure(const HttpResult& result);
    void giveUpAsMisconfigured();
    void onKeyFileAnswer(const QUrl& keyFile, const HttpResult& result, bool* verified);
    static bool isRefusedForConfiguration(const HttpResult& result);
    [[noreturn]] void failLocalFiles(const QString& what, const QString& path,
                                     const QString& reason);
    void onAccepted(const QString& answer);
    void listFinished();
    bool onRefusedForQuota(const HttpResult& result);
    void giveUpForQuota();
    QString quotaKey() const;
    void recordAccepted(const QString& answer);
    void setRunning(std::unique_ptr<HttpClient> client);
    void postIndexNow(Range range, qint64 zong);
    void checkKeyFile(const QUrl& keyFile);
    std::vector<QByteArrayView> indexNowBatch() const;
    void sendIndexNow();
    void onIndexNowAnswer(const HttpResult& result);
    void onIndexNowAccepted();
    void giveUpMisconfigured(int code, const QString& message);
    void startRequest(const HttpSettings& settings, const QUrl& url, const QByteArray& body);

    PushContext& m_context;
    InterfaceSelector& m_selector;
    RunControl& m_run;
    HttpSettings m_httpSettings;
    std::unique_ptr<HttpClient> m_client;
    Range m_batch;
    qint64 m_zong = 0;
    QuotaBook* m_quota = nullptr;
    // IndexNow: the batch's URLs of the site's host, how many were left out, the key files
    // found to hold their key (checked once, before the first submission), the 429s in a row.
    std::optional<IndexNowEndpoint> m_indexNow; // the batch out goes to IndexNow
    std::vector<qsizetype> m_indexNowUrls;
    QString m_indexNowHost;
    qsizetype m_leftOut = 0;
    QSet<QString> m_verifiedKeyFiles;
    int m_slowDowns = 0;
    bool m_submitting = false; // the request out carries URLs (not a key file check)
    bool m_checkOnly = false;  // the key file check is all there is to do (a dry run)
};
