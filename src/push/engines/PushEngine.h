#pragma once

#include "core/HttpClient.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>
#include <vector>

class UrlList;

// What an engine made of the answer to one of its requests.
struct EngineOutcome
{
    enum class Kind
    {
        Accepted,      // the batch was taken (refusedUrls aside)
        Ready,         // a preflight passed: ask the engine for the next request at once
        OverQuota,     // refused whole for the daily quota
        SlowDown,      // the engine asks to wait: the same batch after a growing pause
        Misconfigured, // the interface line is wrong: sending again cannot help
        Failed,        // the network or the engine failed: the same batch after the pause
    };
    Kind kind = Kind::Failed;
    qint64 accepted = 0;          // Accepted: as the engine counted them
    QSet<QByteArray> refusedUrls; // Accepted: named by the engine as not taken (UTF-8)
    // The daily quota left, when the engine said (OverQuota: none left today, when set; else
    // the batch was too large and half of it is tried next).
    std::optional<qint64> remain;
    QString remainText; // the same, as the engine wrote it (empty when it did not)
    // Misconfigured: why, in English, one sentence with the engine's own words, no secret.
    QString reason;
    // Misconfigured: the list is given up at once. When false, the address itself is wrong
    // (which a moment's fault of a proxy or DNS can look like): the window tries again after
    // the pause, a run without a window gives the list up.
    bool givesUpList = true;
    bool listReadAgain = false; // Failed: the connection was lost; the list is read again
    QStringList logLines;       // the engine's words for the log, said before the run's
};

// A request an engine wants sent: a batch of URLs, or what must come before one (a check of
// the site's key file, a token).
struct EngineRequest
{
    enum class Purpose
    {
        Submit,    // carries the URLs in `urls`
        Preflight, // carries no URL; its answer lets the batch go, or not
    };
    enum class Method
    {
        Get,
        Post,
    };
    Purpose purpose = Purpose::Submit;
    Method method = Method::Post;
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QByteArray userAgent;
    qint64 maxAnswerBytes = HttpSettings::DefaultMaxBodyBytes;
    // Submit: the list's lines this request carries; empty means the batch holds nothing the
    // engine takes, and it is done without a request.
    std::vector<qsizetype> lines;
    qsizetype leftOut = 0; // URLs of the batch this engine does not take (another site's)
    QStringList logLines;  // said in the log before the request goes out
    // The outcome is known without asking (a line that cannot work as it stands): nothing is
    // sent, and the step takes this as the answer.
    std::optional<EngineOutcome> knownOutcome;
};

// One search engine's submission protocol, for the interface line it was made for. An engine
// builds each request of a batch and reads each answer; what is common to every engine (the
// range, the quota cap, the history, the counters, the pauses) is the batch step's.
//
// An engine lives for a whole run and may remember what it learned (a key file found good, a
// token and its lifetime).
class PushEngine
{
public:
    virtual ~PushEngine() = default;

    // The history's and the quota book's name for what this line submits to.
    virtual QString key() const = 0;
    // The most URLs one batch may carry.
    virtual qsizetype maxBatch() const = 0;
    // The engine limits how many URLs a day it takes.
    virtual bool hasDailyQuota() const = 0;
    // Where the engine's day ends at midnight: Beijing unless the engine says otherwise.
    virtual QTimeZone quotaZone() const { return QTimeZone(8 * 3600); }
    // What the engine grants a day when it has said nothing yet today (-1: nothing is known
    // until it says). An engine that never says what remains counts down from this.
    virtual qint64 defaultDailyQuota() const { return -1; }
    // The text with the line's secrets (token, key) hidden.
    virtual QString masked(const QString& text) const = 0;
    // What the engine is told of pages gone from a sitemap (UrlList::isDeletion).
    enum class Deletions
    {
        None,        // nothing: the engine has no way to hear of them
        WithUpdates, // sent with the new and changed pages
        Only,        // only they are sent (a line that exists to remove pages)
    };
    virtual Deletions deletions() const { return Deletions::None; }
    // What the log says of the line when it is chosen.
    virtual QStringList kindMessages() const = 0;

    // The next request for the list's lines [begin, end): the batch itself, or what has to
    // come before it.
    virtual EngineRequest next(const UrlList& list, qsizetype begin, qsizetype end) = 0;
    // What the answer to a request means.
    virtual EngineOutcome read(const EngineRequest& request, const HttpResult& result) = 0;
};
