#pragma once

#include "push/engines/PushEngine.h"

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QJsonObject>

// Bing's URL Submission API, as an interface line names it:
//
//   https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch?apikey=<key>&siteUrl=<site>
//
// A batch is posted as JSON {"siteUrl", "urlList"} to the address with only the key in its
// query, as Bing wants it. The site is siteUrl=, else the origin of the list's first URL.
// Before the first batch of a site, and again when Bing's day (UTC) has changed, the site's
// quota is asked (GetUrlSubmissionQuota); Bing never says what remains after a batch, so what
// it said then is counted down by what it took since.
class BingEngine : public PushEngine
{
    Q_DECLARE_TR_FUNCTIONS(BingEngine)

public:
    static constexpr qsizetype BatchSize = 500; // URLs per submission, as Bing allows

    static bool claims(const QString& pushUrl);
    explicit BingEngine(const QString& pushUrl);

    // siteUrl=, else Bing's host: a key that serves several sites needs siteUrl= on each line
    // for each site to have its own quota.
    QString key() const override;
    qsizetype maxBatch() const override { return BatchSize; }
    bool hasDailyQuota() const override { return true; }
    QTimeZone quotaZone() const override { return QTimeZone::utc(); }
    QString masked(const QString& text) const override;
    QStringList kindMessages() const override;
    EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) override;
    EngineOutcome read(const EngineRequest& request, const HttpResult& result) override;

private:
    // What Bing said of a site's quota on its day.
    struct SiteQuota
    {
        QDate day;          // UTC
        qint64 figure = -1; // remaining when asked; -1: Bing did not say
        qint64 taken = 0;   // URLs Bing took since
    };

    QString siteOf(const UrlList& list) const;
    QUrl serviceUrl(const QString& method) const;
    EngineOutcome readQuota(const HttpResult& result);
    EngineOutcome readSubmission(const EngineRequest& request, const HttpResult& result);
    EngineOutcome readError(const QJsonObject& error, int responseCode, bool preflight) const;
    static EngineOutcome failed(const HttpResult& result);

    QUrl m_pushUrl;
    QString m_apiKey;
    QString m_siteUrl; // the line's siteUrl=, empty without one
    QString m_site;    // the site of the request out
    QUrl m_submitUrl;  // the push URL with only the key in its query
    QHash<QString, SiteQuota> m_quotas;
};
