/*
 * Submits URL batches to Bing's URL submission JSON API. Until a quota answer for today's UTC date
 * is stored for the batch's site, next() asks GetUrlSubmissionQuota instead of sending the batch.
 * readQuota caches that daily figure in m_quotas, capped by the monthly one. readSubmission counts
 * every sent line against the cached figure. read() dispatches on the request's purpose and masks
 * the API key in all log lines and the reason; error codes become over-quota, slow-down,
 * misconfigured or a failure that repeats the batch.
 */
#include "push/engines/BingEngine.h"

#include "core/AppInfo.h"
#include "push/engines/EngineAnswer.h"
#include "push/sources/UrlList.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Bing's ApiErrorCode values that say the line is wrong: sending again cannot help.
constexpr int InvalidApiKey = 3;
constexpr int ThrottleUser = 4;
constexpr int ThrottleHost = 5;
constexpr int UserBlocked = 6;
constexpr int InvalidUrl = 7;
constexpr int InvalidParameter = 8;
constexpr int UserNotFound = 10;
constexpr int NotFound = 11;
constexpr int NotAllowed = 13;
constexpr int NotAuthorized = 14;
constexpr int Deprecated = 16;

// Names codes 1 to 16 for the log and the reason; any other code reads "error".
QString errorName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("InternalError");
    case 2:
        return QStringLiteral("UnknownError");
    case InvalidApiKey:
        return QStringLiteral("InvalidApiKey");
    case ThrottleUser:
        return QStringLiteral("ThrottleUser");
    case ThrottleHost:
        return QStringLiteral("ThrottleHost");
    case UserBlocked:
        return QStringLiteral("UserBlocked");
    case InvalidUrl:
        return QStringLiteral("InvalidUrl");
    case InvalidParameter:
        return QStringLiteral("InvalidParameter");
    case 9:
        return QStringLiteral("TooManySites");
    case UserNotFound:
        return QStringLiteral("UserNotFound");
    case NotFound:
        return QStringLiteral("NotFound");
    case 12:
        return QStringLiteral("AlreadyExists");
    case NotAllowed:
        return QStringLiteral("NotAllowed");
    case NotAuthorized:
        return QStringLiteral("NotAuthorized");
    case 15:
        return QStringLiteral("UnexpectedState");
    case Deprecated:
        return QStringLiteral("Deprecated");
    default:
        return QStringLiteral("error");
    }
}

// These codes make readError report the line as misconfigured. InvalidUrl is absent because in a
// submission it concerns a URL, not the line. The throttle codes are absent because they become a
// slow-down.
bool isLineWrong(int code)
{
    for (const int wrong : {InvalidApiKey, UserBlocked, InvalidParameter, UserNotFound, NotFound,
                            NotAllowed, NotAuthorized, Deprecated}) {
        if (code == wrong)
            return true;
    }
    return false;
}

// Bing wraps its JSON answers as {"d": {...}}; a bare object is read as well.
QJsonObject answerObject(const QByteArray& json)
{
    // A body that is not a JSON object yields an empty object whose ErrorCode reads 0, so such
    // answers fall through to the result.ok check.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QJsonValue wrapped = object.value(QStringLiteral("d"));
    return wrapped.isObject() ? wrapped.toObject() : object;
}

QByteArray answerBytes(const HttpResult& result)
{
    // On an HTTP failure the error body is parsed, so Bing's JSON error still supplies ErrorCode
    // and Message.
    if (!result.ok)
        return result.errorBody;
    return result.body.isEmpty() ? result.text.toUtf8() : result.body;
}

// The decoded value of the query item `name` (case-insensitive), and its text as written.
std::pair<QString, QString> queryItem(const QString& url, const QString& name)
{
    // The first matching item wins. The raw capture stays percent-encoded, e.g. apikey=a%2Bb gives
    // {"a+b", "a%2Bb"}.
    const QRegularExpression item(QStringLiteral("[?&]") + name + QStringLiteral("=([^&#]*)"),
                                  QRegularExpression::CaseInsensitiveOption);
    const QString raw = item.match(url).captured(1);
    return {QUrl::fromPercentEncoding(raw.toUtf8()), raw};
}

QString originOf(QByteArrayView utf8Url)
{
    const QUrl url(QString::fromUtf8(utf8Url));
    // A URL without a host has no origin, and the empty string is returned.
    if (url.host().isEmpty())
        return {};
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

QDate todayUtc()
{
    // The day is UTC, so a new quota preflight follows a change of the UTC date, not the local
    // one.
    return QDateTime::currentDateTimeUtc().date();
}

QByteArray userAgent()
{
    // Every " v" becomes "/", e.g. a title "Name v2.1" gives "Name/2.1".
    return AppInfo::title().toUtf8().replace(" v", "/");
}

} // namespace

bool BingEngine::claims(const QString& pushUrl)
{
    const QUrl url(pushUrl);
    // The line is claimed only when its path ends in /json/SubmitUrlbatch (any case) and its
    // apikey item has non-empty text as written.
    return url.path().endsWith(QStringLiteral("/json/SubmitUrlbatch"), Qt::CaseInsensitive) &&
           !queryItem(pushUrl, QStringLiteral("apikey")).second.isEmpty();
}

BingEngine::BingEngine(const QString& pushUrl)
    : m_pushUrl(pushUrl), m_apiKey(queryItem(pushUrl, QStringLiteral("apikey")).first),
      m_siteUrl(queryItem(pushUrl, QStringLiteral("siteUrl")).first)
{
    // The submission URL's query holds only the apikey, as written; siteUrl travels in the JSON
    // body, and any other items are dropped.
    m_submitUrl = m_pushUrl;
    m_submitUrl.setQuery(QStringLiteral("apikey=") +
                         queryItem(pushUrl, QStringLiteral("apikey")).second);
}

QString BingEngine::key() const
{
    // The quota key is siteUrl when the line names one, otherwise the lowercased host plus any
    // explicit port, e.g. bing|example.com:8443.
    if (!m_siteUrl.isEmpty())
        return QStringLiteral("bing|") + m_siteUrl;
    const int port = m_pushUrl.port();
    return QStringLiteral("bing|") + m_pushUrl.host().toLower() +
           (port >= 0 ? u':' + QString::number(port) : QString());
}

QString BingEngine::masked(const QString& text) const
{
    // Both the raw and the decoded key are masked, because a text may carry either form.
    const QString raw = queryItem(m_pushUrl.toString(), QStringLiteral("apikey")).second;
    return EngineAnswer::maskedEverywhere(EngineAnswer::maskedEverywhere(text, raw), m_apiKey);
}

QStringList BingEngine::kindMessages() const
{
    return {tr(" 系统检测到当前接口为Bing URL提交接口!")};
}

QString BingEngine::siteOf(const UrlList& list) const
{
    // Without a siteUrl in the line, the site is the origin of the whole list's first non-empty
    // line, or empty if there is none.
    if (!m_siteUrl.isEmpty())
        return m_siteUrl;
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (!list.utf8At(i).isEmpty())
            return originOf(list.utf8At(i));
    }
    return {};
}

// Another method of the same service: the push URL's last path segment replaced.
QUrl BingEngine::serviceUrl(const QString& method) const
{
    QUrl url = m_pushUrl;
    const QString path = url.path();
    // For example, .../json/SubmitUrlbatch becomes .../json/GetUrlSubmissionQuota; the caller
    // replaces the query.
    url.setPath(path.left(path.lastIndexOf(u'/') + 1) + method);
    return url;
}

EngineRequest BingEngine::next(const UrlList& list, qsizetype begin, qsizetype end)
{
    EngineRequest request;
    request.userAgent = userAgent();
    // m_site is set by each next() and read by readQuota and readSubmission, so each answer must
    // be read before the next request is built.
    m_site = siteOf(list);
    const SiteQuota quota = m_quotas.value(m_site);
    // While the stored day is not today, this request is the quota preflight and carries no lines,
    // so no URL counts as sent.
    if (quota.day != todayUtc()) {
        request.purpose = EngineRequest::Purpose::Preflight;
        request.method = EngineRequest::Method::Get;
        request.url = serviceUrl(QStringLiteral("GetUrlSubmissionQuota"));
        request.url.setQuery(
            QStringLiteral("siteUrl=") + QString::fromUtf8(QUrl::toPercentEncoding(m_site)) +
            QStringLiteral("&apikey=") + QString::fromUtf8(QUrl::toPercentEncoding(m_apiKey)));
        // Limits the preflight's answer to 64 KiB.
        request.maxAnswerBytes = 64 * 1024;
        return request;
    }
    QJsonArray urls;
    for (qsizetype i = begin; i < end; ++i) {
        const QByteArrayView url = list.utf8At(i);
        if (url.isEmpty())
            continue;
        // request.lines holds only the indexes actually sent, which skip empty lines;
        // readSubmission counts these as taken.
        request.lines.push_back(i);
        urls.append(QString::fromUtf8(url));
    }
    request.url = m_submitUrl;
    request.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("siteUrl"), m_site},
                                             {QStringLiteral("urlList"), urls}})
                       .toJson(QJsonDocument::Compact);
    return request;
}

EngineOutcome BingEngine::read(const EngineRequest& request, const HttpResult& result)
{
    EngineOutcome outcome = request.purpose == EngineRequest::Purpose::Preflight
                                ? readQuota(result)
                                : readSubmission(request, result);
    // Bing may echo what it was sent: the key never reaches the log or the reason.
    for (QString& line : outcome.logLines)
        line = masked(line);
    outcome.reason = masked(outcome.reason);
    return outcome;
}

EngineOutcome BingEngine::readQuota(const HttpResult& result)
{
    // ErrorCode is checked before result.ok, so Bing's error object on a failed HTTP status is
    // read as a Bing error. Only a failure without one goes to failed().
    const QJsonObject answer = answerObject(answerBytes(result));
    if (answer.value(QStringLiteral("ErrorCode")).toInt() != 0)
        return readError(answer, result.responseCode, true);
    if (!result.ok)
        return failed(result);
    SiteQuota quota;
    quota.day = todayUtc();
    const QJsonValue daily = answer.value(QStringLiteral("DailyQuota"));
    const QJsonValue monthly = answer.value(QStringLiteral("MonthlyQuota"));
    EngineOutcome outcome;
    outcome.kind = EngineOutcome::Kind::Ready;
    // For example, DailyQuota 100 and MonthlyQuota 40 give a figure of 40; negative values clamp
    // to 0.
    if (daily.isDouble()) {
        // What is left of the month caps the day too.
        quota.figure = std::max<qint64>(0, daily.toInteger());
        if (monthly.isDouble())
            quota.figure = std::min<qint64>(quota.figure, std::max<qint64>(0, monthly.toInteger()));
        outcome.remain = quota.figure;
        outcome.remainText = QString::number(quota.figure);
        outcome.logLines = {
            tr(" Bing今日剩余配额为%1次,本月剩余%2次")
                .arg(daily.toInteger())
                .arg(monthly.isDouble() ? QString::number(monthly.toInteger()) : tr("未知"))};
    } else {
        // The quota is still stored under today below, so no second preflight is made today, and
        // the figure keeps SiteQuota's own value.
        outcome.logLines = {tr(" Bing未返回剩余配额,按常规推送")};
    }
    // Stored under the site taken by the preceding next().
    m_quotas.insert(m_site, quota);
    return outcome;
}

EngineOutcome BingEngine::readSubmission(const EngineRequest& request, const HttpResult& result)
{
    const QJsonObject answer = answerObject(answerBytes(result));
    if (answer.value(QStringLiteral("ErrorCode")).toInt() != 0) {
        EngineOutcome outcome = readError(answer, result.responseCode, false);
        // A URL Bing does not take makes it refuse the batch whole, without naming the URL:
        // sending it again cannot help, and giving up the list for it would be too much. The
        // batch is passed, none of it recorded as taken, and the list goes on.
        if (outcome.kind == EngineOutcome::Kind::Failed &&
            answer.value(QStringLiteral("ErrorCode")).toInt() == InvalidUrl) {
            outcome.kind = EngineOutcome::Kind::Accepted;
            // The URLs are read back from the posted JSON body, because the request keeps only
            // line indexes.
            const QJsonArray sent = QJsonDocument::fromJson(request.body)
                                        .object()
                                        .value(QStringLiteral("urlList"))
                                        .toArray();
            for (const QJsonValue& url : sent)
                outcome.refusedUrls.insert(url.toString().toUtf8());
            outcome.logLines.append(tr(" 本批有Bing不接受的网址,本批%1条未被接收,继续下一批!")
                                        .arg(request.lines.size()));
        }
        return outcome;
    }
    if (!result.ok)
        return failed(result);
    // operator[] creates the site's entry when none exists yet.
    SiteQuota& quota = m_quotas[m_site];
    // Every sent line counts as taken, because the answer gives no count.
    const qint64 taken = qint64(request.lines.size());
    quota.taken += taken;
    EngineOutcome outcome;
    outcome.kind = EngineOutcome::Kind::Accepted;
    outcome.accepted = taken;
    if (quota.figure >= 0) {
        // For example, a figure of 100 and batches of 60 and 60 leave 40 and then 0; the result is
        // clamped, never -20.
        outcome.remain = std::max<qint64>(0, quota.figure - quota.taken);
        outcome.remainText = QString::number(*outcome.remain);
        outcome.logLines = {tr(" Bing接收成功%1条 剩余配额为%2次").arg(taken).arg(*outcome.remain)};
    } else {
        outcome.logLines = {tr(" Bing接收成功%1条").arg(taken)};
    }
    return outcome;
}

EngineOutcome BingEngine::readError(const QJsonObject& error, int responseCode,
                                    bool preflight) const
{
    const int code = error.value(QStringLiteral("ErrorCode")).toInt();
    const QString message = error.value(QStringLiteral("Message")).toString().left(300);
    EngineOutcome outcome;
    outcome.logLines = {tr(" Bing返回错误代码:%1 (%2) %3").arg(code).arg(errorName(code), message)};
    // The quota wording is checked first, so an over-quota message wins over any code, including
    // the throttle codes.
    if (message.contains(u"quota", Qt::CaseInsensitive) &&
        message.contains(u"exceed", Qt::CaseInsensitive)) {
        outcome.kind = EngineOutcome::Kind::OverQuota;
        outcome.remain = 0;
        outcome.remainText = QStringLiteral("0");
        return outcome;
    }
    if (code == ThrottleUser || code == ThrottleHost) {
        outcome.kind = EngineOutcome::Kind::SlowDown;
        outcome.logLines.append(tr(" Bing要求降低频率,暂停后重试本批!"));
        return outcome;
    }
    // Asking the quota names no URL but the site: an InvalidUrl there is the line's site.
    if (isLineWrong(code) || (preflight && code == InvalidUrl)) {
        outcome.kind = EngineOutcome::Kind::Misconfigured;
        outcome.reason =
            QStringLiteral("Bing refused it (HTTP %1, ErrorCode %2 %3): %4")
                .arg(responseCode)
                .arg(code)
                .arg(errorName(code), message.isEmpty() ? QStringLiteral("no message") : message);
        return outcome;
    }
    return outcome; // Failed: the same batch after the pause
}

EngineOutcome BingEngine::failed(const HttpResult& result)
{
    EngineOutcome outcome;
    // A wrongAddress answer wins; otherwise 429 means slow down. The log lines are set in every
    // case, replacing any that wrongAddress gave.
    if (const auto wrong = EngineAnswer::wrongAddress(result))
        outcome = *wrong;
    else if (result.responseCode == 429)
        outcome.kind = EngineOutcome::Kind::SlowDown;
    outcome.logLines = {tr(" Bing返回错误代码:") + QString::number(result.responseCode),
                        tr(" 错误原因:") + result.errorText};
    return outcome;
}
