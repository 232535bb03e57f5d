/*
 * Submits URLs to Google's Indexing API in batches. next() first sends a Preflight token request,
 * built from the service account's signed assertion, whenever no usable access token is held. Each
 * later call of next() sends one multipart/mixed request, and each part of it is a publish POST
 * that carries the bearer token. read() passes token answers to readToken and batch answers to
 * readBatch; readBatch splits the answer, judge() gives each part a verdict, and outcomeOf folds
 * the verdicts into one outcome. Several things persist between calls: the token and the time it
 * ends, the URLs of the batch that went out, a lasting key-file refusal, and whether a 401 has
 * already caused a renewal.
 */
#include "push/engines/GoogleIndexingEngine.h"

#include "core/AppInfo.h"
#include "push/engines/EngineAnswer.h"
#include "push/engines/GoogleBatchAnswer.h"
#include "push/sources/UrlList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// isEndpoint accepts a push URL only when its path ends with this method path.
constexpr const char* PublishPath = "/v3/urlNotifications:publish";
// This cap goes into maxAnswerBytes of the token preflight request.
constexpr qint64 MaxTokenAnswerBytes = 64 * 1024;
constexpr qint64 MaxBatchAnswerBytes = 1 << 20; // 100 short responses fit many times over
// Limits an error message to this many characters when it goes into a log line, after masking.
constexpr int MaxLoggedMessage = 200;

QByteArray userAgent()
{
    // Each " v" in the title becomes "/", so a title "Tool v2.0" is sent as "Tool/2.0".
    return AppInfo::title().toUtf8().replace(" v", "/");
}

QString keyFileName(const QString& pushUrl)
{
    // Reads the push URL's key_file= query item, fully decoded. It is empty when the URL has no
    // such item.
    return QUrlQuery(QUrl(pushUrl)).queryItemValue(QStringLiteral("key_file"), QUrl::FullyDecoded);
}

// Google's error: {"error": {"code": 403, "message": "...", "status": "PERMISSION_DENIED"}}.
QJsonObject googleError(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
}

QString errorMessage(const QByteArray& body)
{
    // Google's own error message comes first, capped at 300. Without one, the generic reading of
    // the body is used instead.
    const QJsonObject error = googleError(body);
    const QString message = error.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return message.left(300);
    return EngineAnswer::message(body);
}

// The Content-ID of a response names its request's: "response-item-3" answers "item-3".
qsizetype itemOf(const QByteArray& contentId)
{
    // The last "item-" is the one that counts, so a prefix such as "response-" is skipped.
    // "response-item-3" gives 3, and digits that cannot be read after it give -1.
    const qsizetype at = contentId.lastIndexOf("item-");
    if (at < 0)
        return -1;
    bool ok = false;
    const qsizetype item = contentId.mid(at + 5).toLongLong(&ok);
    return ok ? item : -1;
}

QByteArray randomBoundary()
{
    // Sixteen random bytes become 32 hex characters after a fixed prefix. A fresh boundary like
    // this is unlikely to appear inside any part.
    quint32 random[4];
    QRandomGenerator::global()->fillRange(random);
    return "batch_quillory_" +
           QByteArray(reinterpret_cast<const char*>(random), sizeof(random)).toHex();
}

} // namespace

bool GoogleIndexingEngine::isEndpoint(const QString& pushUrl)
{
    const QUrl url(pushUrl);
    // Plain http is accepted as well as https. Only the end of the path is checked, so the host is
    // not.
    return (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http")) &&
           url.path().endsWith(QString::fromLatin1(PublishPath));
}

GoogleIndexingEngine::GoogleIndexingEngine(const QString& pushUrl, const QString& dataFolder)
    : m_pushUrl(pushUrl), m_account(dataFolder, keyFileName(pushUrl))
{
    const QUrl url(pushUrl);
    // The path, percent-encoded, becomes the request line of every part in a batch.
    m_publishPath = url.path(QUrl::FullyEncoded).toUtf8();
    // The batch address keeps the push URL's scheme, host and port. It drops the query, fragment
    // and user info, and its path becomes "/batch".
    m_batchUrl = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                              QUrl::RemovePath);
    m_batchUrl.setPath(QStringLiteral("/batch"));
    // When this is not empty, next() never contacts Google and reports this refusal for every
    // batch.
    m_refusal = m_account.problem();
}

QString GoogleIndexingEngine::key() const
{
    // The quota is the project's, whichever line names its key.
    const QString project = m_account.projectId();
    // Without a project id, the key file's name is used, so each file then has its own quota.
    return QStringLiteral("google|") + (project.isEmpty() ? m_account.fileName() : project);
}

QTimeZone GoogleIndexingEngine::quotaZone() const
{
    return QTimeZone(QByteArrayLiteral("America/Los_Angeles"));
}

QString GoogleIndexingEngine::masked(const QString& text) const
{
    // The line holds no secret; the token never goes into a message, but is hidden if it did.
    return EngineAnswer::maskedEverywhere(text, QString::fromLatin1(m_token));
}

QStringList GoogleIndexingEngine::kindMessages() const
{
    return {tr(" 系统检测到当前接口为Google Indexing API接口!")};
}

bool GoogleIndexingEngine::tokenIsGood() const
{
    // A token counts as good only while more than TokenMarginSeconds remain, so one that is close
    // to its end gets renewed before it is used.
    return !m_token.isEmpty() &&
           QDateTime::currentDateTimeUtc().secsTo(m_tokenEnds) > TokenMarginSeconds;
}

EngineRequest GoogleIndexingEngine::next(const UrlList& list, qsizetype begin, qsizetype end)
{
    EngineRequest request;
    request.userAgent = userAgent();
    // This call asks only for a token. The batch is built on a later call, once readToken has
    // stored the token.
    if (m_refusal.isEmpty() && !tokenIsGood()) {
        const QByteArray assertion = m_account.signedAssertion(QDateTime::currentDateTimeUtc());
        // A key that cannot sign becomes the lasting refusal. This same call then falls through to
        // report it.
        if (assertion.isEmpty())
            m_refusal = QStringLiteral("the private key of the key file %1 could not sign a "
                                       "token request")
                            .arg(m_account.path());
        else {
            request.purpose = EngineRequest::Purpose::Preflight;
            request.url = m_account.tokenUri();
            request.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
            request.body = GoogleServiceAccount::tokenRequestBody(assertion);
            request.maxAnswerBytes = MaxTokenAnswerBytes;
            return request;
        }
    }
    if (!m_refusal.isEmpty()) {
        request.knownOutcome = readKeyFileRefusal(); // nothing can be asked of Google
        return request;
    }
    std::vector<Notification> notifications;
    // m_sentUrls is rebuilt for each batch. Its index i matches Content-ID item-(i+1), and
    // readBatch and outcomeOf use that to map answers back to URLs.
    m_sentUrls.clear();
    for (qsizetype i = begin; i < end; ++i) {
        const QByteArrayView url = list.utf8At(i);
        // Empty lines are skipped, so request.lines records only the list positions that actually
        // went out.
        if (url.isEmpty())
            continue;
        request.lines.push_back(i);
        notifications.push_back({url.toByteArray(), list.isDeletion(i)});
        m_sentUrls.push_back(url.toByteArray());
    }
    // The same boundary is named in the Content-Type header and used to separate the parts of the
    // body.
    const QByteArray boundary = randomBoundary();
    request.url = m_batchUrl;
    request.contentType = "multipart/mixed; boundary=" + boundary;
    request.body = batchBody(boundary, notifications);
    request.maxAnswerBytes = MaxBatchAnswerBytes;
    return request;
}

QByteArray GoogleIndexingEngine::batchBody(const QByteArray& boundary,
                                           const std::vector<Notification>& notifications) const
{
    QByteArray body;
    // Items are numbered from 1, in the same order as m_sentUrls. The third URL goes out as
    // item-3.
    qsizetype item = 0;
    for (const Notification& notification : notifications) {
        const QJsonObject publish{
            {QStringLiteral("url"), QString::fromUtf8(notification.url)},
            {QStringLiteral("type"),
             notification.deleted ? QStringLiteral("URL_DELETED") : QStringLiteral("URL_UPDATED")},
        };
        const QByteArray json = QJsonDocument(publish).toJson(QJsonDocument::Compact);
        body += "--" + boundary + "\r\n";
        body += "Content-Type: application/http\r\n";
        body += "Content-ID: <item-" + QByteArray::number(++item) + ">\r\n\r\n";
        body += "POST " + m_publishPath + " HTTP/1.1\r\n";
        // Every part carries the current token, which is why next() makes sure of a good token
        // before it builds the batch.
        body += "Authorization: Bearer " + m_token + "\r\n";
        body += "Content-Type: application/json\r\n";
        // Content-Length counts only the compact JSON. The CRLF after the JSON comes before the
        // next delimiter.
        body += "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n";
        body += json + "\r\n";
    }
    // The closing delimiter, with its trailing "--", ends the multipart body.
    body += "--" + boundary + "--\r\n";
    return body;
}

EngineOutcome GoogleIndexingEngine::read(const EngineRequest& request, const HttpResult& result)
{
    // Any purpose other than Submit is the token preflight.
    if (request.purpose == EngineRequest::Purpose::Submit)
        return readBatch(result);
    return readToken(result);
}

EngineOutcome GoogleIndexingEngine::readKeyFileRefusal() const
{
    EngineOutcome outcome;
    outcome.kind = EngineOutcome::Kind::Misconfigured;
    outcome.reason = m_refusal;
    outcome.logLines = {tr(" Google服务账号密钥文件不可用:%1").arg(m_refusal)};
    return outcome;
}

EngineOutcome GoogleIndexingEngine::readToken(const HttpResult& result)
{
    EngineOutcome outcome;
    if (result.ok) {
        const QJsonObject answer = QJsonDocument::fromJson(result.body).object();
        const QByteArray token = answer.value(QStringLiteral("access_token")).toString().toLatin1();
        // When the answer has no expires_in, the lifetime defaults to 3600 seconds.
        const qint64 lifetime = answer.value(QStringLiteral("expires_in")).toInteger(3600);
        // A token is stored only when it has a positive lifetime. m_tokenEnds then decides what
        // tokenIsGood() answers.
        if (!token.isEmpty() && lifetime > 0) {
            m_token = token;
            m_tokenEnds = QDateTime::currentDateTimeUtc().addSecs(lifetime);
            outcome.kind = EngineOutcome::Kind::Ready;
            return outcome;
        }
        outcome.kind = EngineOutcome::Kind::Misconfigured;
        outcome.reason = QStringLiteral("the token address %1 of the key file %2 answered "
                                        "without an access token")
                             .arg(m_account.tokenUri().toString(), m_account.path());
        outcome.logLines = {tr(" Google访问令牌获取失败:返回内容中没有access_token")};
        return outcome;
    }
    const int code = result.responseCode;
    // Google or the network is down: the same batch after the pause.
    if (code == -1 || code >= 500 || code == 429) {
        // No kind is set, so the outcome keeps EngineOutcome's default kind and only adds a log
        // line.
        outcome.logLines = {tr(" Google访问令牌获取失败:%1").arg(masked(result.errorText))};
        return outcome;
    }
    // OAuth's error: {"error": "invalid_grant", "error_description": "Invalid JWT Signature."}.
    const QJsonObject answer = QJsonDocument::fromJson(result.errorBody).object();
    // "error" and "error_description" are joined, giving "invalid_grant: Invalid JWT Signature."
    // Either one can stand alone. With neither, the generic reading of the body is used. The
    // result is cut to 300 characters and then masked.
    QString said = answer.value(QStringLiteral("error")).toString();
    const QString description = answer.value(QStringLiteral("error_description")).toString();
    if (!description.isEmpty())
        said += (said.isEmpty() ? QString() : QStringLiteral(": ")) + description;
    if (said.isEmpty())
        said = EngineAnswer::message(result.errorBody);
    said = masked(said.left(300));
    outcome.kind = EngineOutcome::Kind::Misconfigured;
    outcome.reason = QStringLiteral("Google gave no access token for the service account %1 of "
                                    "the key file %2 (%3): %4")
                         .arg(m_account.clientEmail(), m_account.path(), result.errorText,
                              said.isEmpty() ? QStringLiteral("no message") : said);
    outcome.logLines = {tr(" Google访问令牌获取失败:%1 %2").arg(code).arg(said)};
    return outcome;
}

GoogleIndexingEngine::Judged GoogleIndexingEngine::judge(int status, const QByteArray& body)
{
    Judged judged;
    judged.status = status;
    // Any 2xx status accepts the URL. Only non-2xx answers get a message and a finer verdict.
    if (status >= 200 && status < 300) {
        judged.verdict = Verdict::Accepted;
        return judged;
    }
    judged.message = errorMessage(body);
    const QString googleStatus = googleError(body).value(QStringLiteral("status")).toString();
    // A 401 means the token was refused. A 403 is NotOwner when Google says PERMISSION_DENIED or
    // mentions ownership. A 429 is DailyLimit only when the message says "per day", and
    // MinuteLimit otherwise. Any other 4xx is Refused. Everything else is Failed, including -1
    // from a part that could not be read.
    if (status == 401)
        judged.verdict = Verdict::Unauthorized;
    else if (status == 403 && (googleStatus == QStringLiteral("PERMISSION_DENIED") ||
                               judged.message.contains(QStringLiteral("ownership"))))
        judged.verdict = Verdict::NotOwner;
    else if (status == 429)
        judged.verdict = judged.message.contains(QStringLiteral("per day"), Qt::CaseInsensitive)
                             ? Verdict::DailyLimit
                             : Verdict::MinuteLimit;
    else if (status >= 400 && status < 500)
        judged.verdict = Verdict::Refused;
    else
        judged.verdict = Verdict::Failed;
    return judged;
}

EngineOutcome GoogleIndexingEngine::readBatch(const HttpResult& result)
{
    EngineOutcome outcome;
    if (!result.ok) {
        // With no answer at all, or a 5xx, only log lines are set and the kind stays at its
        // default.
        if (result.responseCode == -1 || result.responseCode >= 500) {
            outcome.logLines = {tr(" Google返回错误代码:%1").arg(result.responseCode),
                                tr(" 错误原因:") + masked(result.errorText)};
            return outcome;
        }
        if (const auto wrong = EngineAnswer::wrongAddress(result)) {
            outcome = *wrong;
            outcome.logLines = {tr(" Google返回错误代码:%1").arg(result.responseCode)};
            return outcome;
        }
        // The batch as a whole was refused: every URL of it the same way, but a refusal of
        // the request itself is no word on its URLs.
        const Judged whole = judge(result.responseCode, result.errorBody);
        // A plain 4xx refusal of the whole request says nothing about its URLs, so no URL is
        // marked as refused.
        if (whole.verdict == Verdict::Refused) {
            outcome.logLines = {tr(" Google返回错误代码:%1 %2")
                                    .arg(whole.status)
                                    .arg(masked(whole.message).left(MaxLoggedMessage))};
            return outcome;
        }
        // Other whole-request verdicts, such as 401, 403 or 429, are copied to every sent URL.
        // There is always at least one entry, so an empty batch still carries its verdict.
        return outcomeOf(std::vector<Judged>(std::max<size_t>(m_sentUrls.size(), 1), whole));
    }
    const auto responses = GoogleBatchAnswer::split(result.contentType, result.body);
    if (!responses) {
        outcome.logLines = {tr(" Google批量请求的返回内容无法读取,稍后重试本批!")};
        return outcome;
    }
    // Each URL's response, found by its Content-ID, else by its place.
    std::vector<Judged> judged(m_sentUrls.size());
    std::vector<bool> answered(m_sentUrls.size(), false);
    for (size_t i = 0; i < responses->size(); ++i) {
        const GoogleBatchAnswer::Response& response = (*responses)[i];
        const qsizetype item = itemOf(response.contentId);
        // A Content-ID of item n fills slot n-1, so response-item-2 fills slot 1. A part without a
        // usable id fills the slot at its own position.
        const size_t at = item > 0 ? size_t(item - 1) : i;
        // The first response for a slot wins. Later duplicates, and ids out of range, are dropped.
        if (at >= judged.size() || answered[at])
            continue;
        answered[at] = true;
        judged[at] = judge(response.status, response.body);
    }
    for (size_t i = 0; i < judged.size(); ++i) {
        // An unanswered slot keeps the default verdict of Judged and gets a message that explains
        // it in the log.
        if (!answered[i])
            judged[i].message = QStringLiteral("no response in the batch answer");
    }
    return outcomeOf(judged);
}

EngineOutcome GoogleIndexingEngine::outcomeOf(const std::vector<Judged>& judged)
{
    EngineOutcome outcome;
    // Finds the earliest entry with a given verdict, so the logs quote that one.
    const auto first = [&](Verdict verdict) -> const Judged* {
        for (const Judged& one : judged) {
            if (one.verdict == verdict)
                return &one;
        }
        return nullptr;
    };
    const auto said = [this](const Judged& one) {
        return masked(one.message.isEmpty() ? QStringLiteral("no message") : one.message);
    };
    qint64 accepted = 0;
    // A non-accepted entry is refused only when it has a sent URL at the same index. Padded
    // whole-request entries beyond the sent URLs are not counted.
    for (size_t i = 0; i < judged.size(); ++i) {
        if (judged[i].verdict == Verdict::Accepted)
            ++accepted;
        else if (i < m_sentUrls.size())
            outcome.refusedUrls.insert(m_sentUrls[i]);
    }
    const Judged* unauthorized = first(Verdict::Unauthorized);
    if (unauthorized)
        m_token.clear(); // whatever comes next asks for a new one
    // This is a 401 with nothing taken. The first time, Ready leads to a new token and the same
    // batch again. m_renewedAfterRefusal turns a second 401 in a row into Misconfigured, so the
    // renewal cannot loop.
    if (accepted == 0 && unauthorized) {
        if (!m_renewedAfterRefusal) {
            m_renewedAfterRefusal = true;
            outcome.kind = EngineOutcome::Kind::Ready; // a new token, then the same batch
            outcome.refusedUrls.clear();
            outcome.logLines = {tr(" Google访问令牌已失效,重新获取后重试本批!")};
            return outcome;
        }
        outcome.kind = EngineOutcome::Kind::Misconfigured;
        outcome.refusedUrls.clear();
        outcome.reason = QStringLiteral("Google refused a new access token of the service "
                                        "account %1 too (HTTP 401): %2")
                             .arg(m_account.clientEmail(), said(*unauthorized));
        outcome.logLines = {tr(" Google返回错误代码:401 %1").arg(said(*unauthorized))};
        return outcome;
    }
    // Any batch that was not refused with 401 resets the guard, so a later expiry gets its own
    // renewal.
    m_renewedAfterRefusal = false;
    const Judged* notOwner = first(Verdict::NotOwner);
    const Judged* daily = first(Verdict::DailyLimit);
    // With nothing taken, the order is NotOwner, then DailyLimit, then MinuteLimit, then Failed.
    // When only plain refusals remain, the code falls through as Accepted with 0 and no refused
    // URLs.
    if (accepted == 0) {
        outcome.refusedUrls.clear();
        if (notOwner) {
            outcome.kind = EngineOutcome::Kind::Misconfigured;
            outcome.reason =
                QStringLiteral("Google refused it (HTTP 403): %1; the service account %2 must "
                               "be an Owner of the site's property in Search Console")
                    .arg(said(*notOwner), m_account.clientEmail());
            outcome.logLines = {
                tr(" Google返回错误代码:403 %1").arg(said(*notOwner)),
                tr(" 请在Search Console中把服务账号%1添加为该网站资源的所有者(Owner)!")
                    .arg(m_account.clientEmail())};
            return outcome;
        }
        if (daily) {
            outcome.kind = EngineOutcome::Kind::OverQuota;
            // A remain of 0 marks the day's quota as spent.
            outcome.remain = 0;
            outcome.remainText = QStringLiteral("0");
            outcome.logLines = {tr(" Google返回错误代码:429 %1").arg(said(*daily)),
                                tr(" Google今日配额已用完!")};
            return outcome;
        }
        if (first(Verdict::MinuteLimit)) {
            outcome.kind = EngineOutcome::Kind::SlowDown;
            outcome.logLines = {tr(" Google返回错误代码:429 请求过于频繁,暂停后重试本批!")};
            return outcome;
        }
        // A failure keeps the default kind, like a network error, and logs one example.
        if (const Judged* failed = first(Verdict::Failed)) {
            outcome.logLines = {tr(" Google返回错误代码:%1 %2")
                                    .arg(failed->status)
                                    .arg(said(*failed).left(MaxLoggedMessage))};
            return outcome;
        }
    }
    // Taken, but for the URLs whose parts failed: they stay out of the history.
    outcome.kind = EngineOutcome::Kind::Accepted;
    outcome.accepted = accepted;
    // If some URLs were taken but a part hit the daily limit, the outcome is still Accepted, but
    // remain 0 marks the quota as spent.
    if (daily) {
        outcome.remain = 0;
        outcome.remainText = QStringLiteral("0");
    }
    outcome.logLines = {tr(" Google接收成功%1条").arg(accepted)};
    // Refused URLs can reach this point only when at least one URL was accepted, because every
    // path with none taken has cleared them.
    if (!outcome.refusedUrls.isEmpty()) {
        outcome.logLines.append(tr(" Google未接收%1条").arg(outcome.refusedUrls.size()));
        for (const Judged& one : judged) {
            if (one.verdict != Verdict::Accepted) {
                outcome.logLines.append(tr(" Google返回错误代码:%1 %2")
                                            .arg(one.status)
                                            .arg(said(one).left(MaxLoggedMessage)));
                break; // one example: a batch holds up to a hundred
            }
        }
        // The ownership hint is added even when other URLs in the batch were taken.
        if (notOwner)
            outcome.logLines.append(
                tr(" 请在Search Console中把服务账号%1添加为该网站资源的所有者(Owner)!")
                    .arg(m_account.clientEmail()));
    }
    return outcome;
}
