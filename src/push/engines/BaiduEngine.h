#pragma once

#include "push/engines/PushEngine.h"

#include <QCoreApplication>

// Baidu's link submission: the batch's URLs as lines of text, posted to the push URL as the
// interface line gives it (site=, token= and, for MIP, AMP, daily and batch, type=); the answer is
// a JSON object with the accepted count and the quota left.
class BaiduEngine : public PushEngine
{
    Q_DECLARE_TR_FUNCTIONS(BaiduEngine)

public:
    static constexpr qsizetype BatchSize = 2000;

    // Every push URL that no other engine claims is Baidu's.
    explicit BaiduEngine(const QString& pushUrl);

    QString key() const override;
    qsizetype maxBatch() const override { return BatchSize; }
    bool hasDailyQuota() const override { return true; }
    // A delete line (del?) is told of pages gone, and only of them; the others of none.
    Deletions deletions() const override;
    QString masked(const QString& text) const override;
    QStringList kindMessages() const override;
    EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) override;
    EngineOutcome read(const EngineRequest& request, const HttpResult& result) override;

    // The batch's URLs joined by CR LF in the ANSI code page; empty lines are left out.
    static QByteArray body(const UrlList& list, qsizetype begin, qsizetype end);

private:
    QString m_pushUrl;
};
