#pragma once

#include "push/engines/EngineAnswer.h"
#include "push/engines/PushEngine.h"
#include "push/engines/PushEngines.h"
#include "push/sources/UrlList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

// An engine that exists only in tests, added without touching the step or the run: push URLs
// ending in /stand-in, with a secret= parameter. It asks for a token once (GET …/token), then
// posts JSON batches of at most three URLs, and answers {"taken": n, "left": m, "refused":
// [...]}; 429 asks to slow down, 403 refuses the line, 507 says the day's quota is used up. The
// token's answer may say on a second line what remains today.
class StandInEngine : public PushEngine
{
public:
    static constexpr qsizetype BatchSize = 3;

    static bool claims(const QString& pushUrl)
    {
        return QUrl(pushUrl).path().endsWith(QStringLiteral("/stand-in"));
    }
    static void add()
    {
        static bool added = false;
        if (!std::exchange(added, true))
            PushEngines::add(&StandInEngine::claims, [](const QString& pushUrl, const QString&) {
                return std::make_unique<StandInEngine>(pushUrl);
            });
    }

    // How many were made: a line's engine is made once for the run.
    static inline int made = 0;

    explicit StandInEngine(const QString& pushUrl) : m_url(pushUrl) { ++made; }

    QString key() const override
    {
        return QStringLiteral("stand-in|%1:%2").arg(m_url.host()).arg(m_url.port());
    }
    qsizetype maxBatch() const override { return BatchSize; }
    bool hasDailyQuota() const override { return true; }
    QString masked(const QString& text) const override
    {
        return EngineAnswer::maskedEverywhere(text, secret());
    }
    QStringList kindMessages() const override { return {QStringLiteral(" stand-in line")}; }

    EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) override
    {
        EngineRequest request;
        if (m_token.isEmpty()) {
            request.purpose = EngineRequest::Purpose::Preflight;
            request.method = EngineRequest::Method::Get;
            request.url = m_url.resolved(QUrl(QStringLiteral("stand-in/token")));
            return request;
        }
        QJsonArray urls;
        for (qsizetype i = begin; i < end; ++i) {
            if (list.utf8At(i).isEmpty())
                continue;
            request.lines.push_back(i);
            urls.append(list.at(i));
        }
        request.url = m_url.adjusted(QUrl::RemoveQuery);
        request.contentType = QByteArrayLiteral("application/json");
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("token"), m_token},
                                                 {QStringLiteral("urls"), urls}})
                           .toJson(QJsonDocument::Compact);
        return request;
    }

    EngineOutcome read(const EngineRequest& request, const HttpResult& result) override
    {
        EngineOutcome outcome;
        if (request.purpose == EngineRequest::Purpose::Preflight) {
            if (result.ok) {
                // The token, and on a second line what remains today when the peer says.
                const QList<QByteArray> lines = result.body.trimmed().split('\n');
                m_token = QString::fromUtf8(lines.first().trimmed());
                outcome.kind = EngineOutcome::Kind::Ready;
                if (lines.size() > 1)
                    outcome.remain = lines.at(1).trimmed().toLongLong();
            }
            return outcome;
        }
        if (result.ok) {
            const QJsonObject answer = QJsonDocument::fromJson(result.text.toUtf8()).object();
            outcome.kind = EngineOutcome::Kind::Accepted;
            outcome.accepted = answer.value(QStringLiteral("taken")).toInteger();
            outcome.remain = answer.value(QStringLiteral("left")).toInteger();
            outcome.remainText = QString::number(*outcome.remain);
            for (const QJsonValue& url : answer.value(QStringLiteral("refused")).toArray())
                outcome.refusedUrls.insert(url.toString().toUtf8());
            outcome.logLines = {QStringLiteral(" stand-in took %1").arg(outcome.accepted)};
            return outcome;
        }
        switch (result.responseCode) {
        case 429:
            outcome.kind = EngineOutcome::Kind::SlowDown;
            break;
        case 403:
            outcome.kind = EngineOutcome::Kind::Misconfigured;
            outcome.reason = QStringLiteral("the stand-in refused the line: ") +
                             EngineAnswer::message(result.errorBody);
            break;
        case 507:
            outcome.kind = EngineOutcome::Kind::OverQuota;
            break;
        default:
            break;
        }
        return outcome;
    }

private:
    QString secret() const
    {
        return QUrlQuery(m_url).queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    }

    QUrl m_url;
    QString m_token;
};
