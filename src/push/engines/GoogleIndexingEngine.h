#pragma once

#include "push/engines/GoogleServiceAccount.h"
#include "push/engines/PushEngine.h"

#include <QCoreApplication>
#include <QDateTime>

#include <vector>

// Google's Indexing API, for an interface line that names the publish address and a service
// account's key file in the data folder:
//
//   https://indexing.googleapis.com/v3/urlNotifications:publish?key_file=<name>.json
//
// Before the first batch, an access token is asked for with a JWT signed by the account's key;
// it is kept for its lifetime. A batch is one request to Google's batch address (/batch on the
// same host) holding one publish notification per URL; the answer says, part by part, which
// were taken.
class GoogleIndexingEngine : public PushEngine
{
    Q_DECLARE_TR_FUNCTIONS(GoogleIndexingEngine)

public:
    static constexpr qsizetype BatchSize = 100;      // notifications per batch request
    static constexpr qint64 DailyQuota = 200;        // publish requests a project gets a day
    static constexpr qint64 TokenMarginSeconds = 60; // a token this close to its end is renewed

    static bool isEndpoint(const QString& pushUrl);
    GoogleIndexingEngine(const QString& pushUrl, const QString& dataFolder);

    QString key() const override;
    qsizetype maxBatch() const override { return BatchSize; }
    bool hasDailyQuota() const override { return true; }
    // Google's day ends at midnight Pacific time.
    QTimeZone quotaZone() const override;
    qint64 defaultDailyQuota() const override { return DailyQuota; }
    Deletions deletions() const override { return Deletions::WithUpdates; }
    QString masked(const QString& text) const override;
    QStringList kindMessages() const override;
    EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) override;
    EngineOutcome read(const EngineRequest& request, const HttpResult& result) override;

    // The body of a batch request: one part per notification, the URL with its type.
    struct Notification
    {
        QByteArray url; // UTF-8
        bool deleted = false;
    };
    QByteArray batchBody(const QByteArray& boundary,
                         const std::vector<Notification>& notifications) const;

private:
    // What one response of the batch (or the whole answer) says of its URL.
    enum class Verdict
    {
        Accepted,
        Refused,      // this URL only (e.g. not a valid URL)
        Unauthorized, // 401: the token is no longer good
        NotOwner,     // 403: the account may not speak for the site
        DailyLimit,   // 429, the day's quota is used up
        MinuteLimit,  // 429, too many at once
        Failed,       // 5xx or nothing readable: the same batch later
    };
    struct Judged
    {
        Verdict verdict = Verdict::Failed;
        int status = -1;
        QString message;
    };
    static Judged judge(int status, const QByteArray& body);

    bool tokenIsGood() const;
    EngineOutcome readKeyFileRefusal() const;
    EngineOutcome readToken(const HttpResult& result);
    EngineOutcome readBatch(const HttpResult& result);
    EngineOutcome outcomeOf(const std::vector<Judged>& judged);

    QString m_pushUrl;
    QUrl m_batchUrl;
    QByteArray m_publishPath;
    GoogleServiceAccount m_account;
    QString m_refusal; // why no request can be made, when the key file cannot be used
    QByteArray m_token;
    QDateTime m_tokenEnds;
    bool m_renewedAfterRefusal = false; // a 401 already brought a new token
    std::vector<QByteArray> m_sentUrls; // the URLs of the last batch, in its order
};
