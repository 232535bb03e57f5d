#pragma once

#include "push/engines/IndexNowEndpoint.h"
#include "push/engines/PushEngine.h"

#include <QCoreApplication>
#include <QSet>

// IndexNow: a batch is one JSON submission of the URLs of the site's host. Before the first
// one, the site's key file is read and must hold the key: else every batch would come back
// 403. A key file found good is not read again while the engine lives.
class IndexNowEngine : public PushEngine
{
    Q_DECLARE_TR_FUNCTIONS(IndexNowEngine)

public:
    explicit IndexNowEngine(const QString& pushUrl);

    QString key() const override { return m_endpoint.historyKey(); }
    qsizetype maxBatch() const override { return IndexNowEndpoint::BatchSize; }
    bool hasDailyQuota() const override { return false; }
    // The protocol asks that engines be told of pages gone, like any other change.
    Deletions deletions() const override { return Deletions::WithUpdates; }
    QString masked(const QString& text) const override;
    QStringList kindMessages() const override;
    EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) override;
    EngineOutcome read(const EngineRequest& request, const HttpResult& result) override;

private:
    EngineOutcome readKeyFile(const QUrl& keyFile, const HttpResult& result);

    IndexNowEndpoint m_endpoint;
    QSet<QString> m_goodKeyFiles;
};
