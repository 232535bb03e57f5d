#include "push/engines/BaiduEngine.h"

#include "core/AnsiCodePage.h"
#include "core/IntegerText.h"
#include "core/SplitDelimited.h"
#include "push/engines/EngineAnswer.h"
#include "push/engines/PushAnswer.h"
#include "push/sources/UrlList.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <array>
#include <span>
#include <utility>

namespace {

// The messages are source texts of the translation (context BaiduEngine).
using KindRow = std::pair<const char16_t*, const char*>;

// URLs with four pieces at "=" (site, token and type): the typed interfaces.
constexpr std::array<KindRow, 4> typedKinds{{
    {u"&type=mip", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为MIP接口!")},
    {u"&type=amp", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为AMP接口!")},
    {u"&type=daily", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为快速收录接口!")},
    // 狗熊号: the batch type's own name in the log, kept as the operators know it.
    {u"&type=batch", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为狗熊号接口!")},
}};

constexpr std::array<KindRow, 3> plainKinds{{
    {u"urls?", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为默认推送接口!")},
    {u"update?", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为默认更新接口!")},
    {u"del?", QT_TRANSLATE_NOOP("BaiduEngine", " 系统检测到当前接口为默认删除接口!")},
}};

QString codeLine(int responseCode)
{
    return QCoreApplication::translate("BaiduEngine", " 百度返回错误代码:%1").arg(responseCode);
}

} // namespace

BaiduEngine::BaiduEngine(const QString& pushUrl) : m_pushUrl(pushUrl) {}

// The site (appid for the batch type) and the type: one daily quota each.
QString BaiduEngine::key() const
{
    const QUrlQuery query(QUrl(m_pushUrl).query());
    const QString site = query.hasQueryItem(QStringLiteral("site"))
                             ? query.queryItemValue(QStringLiteral("site"))
                             : query.queryItemValue(QStringLiteral("appid"));
    return site + u'|' + query.queryItemValue(QStringLiteral("type"));
}

PushEngine::Deletions BaiduEngine::deletions() const
{
    return QUrl(m_pushUrl).path().endsWith(QStringLiteral("/del")) ? Deletions::Only
                                                                   : Deletions::None;
}

QString BaiduEngine::masked(const QString& text) const
{
    static const QRegularExpression token(QStringLiteral("([?&]token=)([^&#]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString masked;
    qsizetype copied = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        masked += QStringView(text).sliced(copied, match.capturedEnd(1) - copied);
        masked += EngineAnswer::maskedSecret(match.captured(2));
        copied = match.capturedEnd(2);
    }
    masked += QStringView(text).sliced(copied);
    // The line's own token wherever else it stands (a sitemap's address, an error). Baidu's
    // tokens are 16 characters; a short test value would mask every letter like it.
    const QString ownToken =
        QUrlQuery(QUrl(m_pushUrl)).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    return ownToken.size() >= 8 ? EngineAnswer::maskedEverywhere(masked, ownToken) : masked;
}

QStringList BaiduEngine::kindMessages() const
{
    const bool typed = SplitDelimited(m_pushUrl, u'=').size() == 4;
    QStringList messages;
    const std::span<const KindRow> kinds =
        typed ? std::span<const KindRow>(typedKinds) : std::span<const KindRow>(plainKinds);
    for (const auto& [marker, message] : kinds) {
        if (m_pushUrl.contains(QStringView(marker), Qt::CaseSensitive))
            messages.append(tr(message));
    }
    return messages;
}

QByteArray BaiduEngine::body(const UrlList& list, qsizetype begin, qsizetype end)
{
    if (AnsiCodePage::isUtf8()) {
        QByteArray body;
        for (qsizetype i = begin; i < end; ++i) {
            if (list.utf8At(i).isEmpty())
                continue;
            if (!body.isEmpty())
                body += "\r\n";
            body += list.utf8At(i);
        }
        return body;
    }
    QString text;
    for (qsizetype i = begin; i < end; ++i) {
        if (list.utf8At(i).isEmpty())
            continue;
        if (!text.isEmpty())
            text += u"\r\n";
        text += list.at(i);
    }
    return AnsiCodePage::encode(text);
}

EngineRequest BaiduEngine::next(const UrlList& list, qsizetype begin, qsizetype end)
{
    EngineRequest request;
    request.url = QUrl(m_pushUrl);
    request.body = body(list, begin, end);
    request.contentType = QByteArrayLiteral("text/plain");
    // The agent the engine has always seen from this program.
    request.userAgent = QByteArrayLiteral("curl/7.12.1");
    for (qsizetype i = begin; i < end; ++i) {
        if (!list.utf8At(i).isEmpty())
            request.lines.push_back(i);
    }
    return request;
}

EngineOutcome BaiduEngine::read(const EngineRequest& request, const HttpResult& result)
{
    Q_UNUSED(request);
    EngineOutcome outcome;
    const int code = result.responseCode;
    if (!result.ok && PushAnswer::isOverQuota(code, result.errorBody)) {
        outcome.kind = EngineOutcome::Kind::OverQuota;
        outcome.logLines = {codeLine(code)};
        return outcome;
    }
    if (!result.ok) {
        outcome.logLines = {codeLine(code)};
        // 400 or 401 for anything but the quota: the line is wrong (token, site), and the
        // engine says how.
        if (code == 400 || code == 401) {
            const QString message = EngineAnswer::message(result.errorBody);
            outcome.kind = EngineOutcome::Kind::Misconfigured;
            outcome.logLines.append(tr(" 百度返回信息:%1").arg(message));
            outcome.reason = QStringLiteral("the engine refused it (HTTP %1): %2")
                                 .arg(code)
                                 .arg(message.isEmpty() ? QStringLiteral("no message") : message);
            return outcome;
        }
        outcome.logLines.append(tr(" 错误原因:%1").arg(result.errorText));
        if (const auto wrong = EngineAnswer::wrongAddress(result)) {
            const QStringList lines = outcome.logLines;
            outcome = *wrong;
            outcome.logLines = lines;
        }
        // No answer at all: the list is read again before the batch goes again.
        outcome.listReadAgain = code == -1;
        return outcome;
    }
    if (!PushAnswer::isAccepted(result.text))
        return outcome; // failed, in words the engine does not use for a success
    const PushAnswer::Fields fields =
        PushAnswer::read(result.text, PushAnswer::interfaceType(m_pushUrl));
    outcome.kind = EngineOutcome::Kind::Accepted;
    outcome.accepted = IntegerText::toInt(fields.accepted);
    outcome.remainText = fields.remain;
    bool knownRemain = false;
    const qint64 remain = fields.remain.toLongLong(&knownRemain);
    if (knownRemain)
        outcome.remain = remain;
    for (const QString& url : PushAnswer::refusedUrls(result.text))
        outcome.refusedUrls.insert(url.toUtf8());
    outcome.logLines = {tr(" 本次提交成功%1条 剩余配额为%2次").arg(fields.accepted, fields.remain)};
    return outcome;
}
