/*
 * Runs IndexNow batches in two steps. next() returns a GET for the site's key file until that
 * address has been found holding the key, and only then builds the JSON submission of the batch's
 * URLs that belong to the site's host. read() passes the key file's answer to readKeyFile, which
 * remembers good addresses, and maps a submission's answer to an outcome with log lines. The host
 * comes from keyLocation or from the list's first non-empty URL, so a list that mixes hosts
 * submits only the matching URLs and counts the others as left out.
 */
#include "push/engines/IndexNowEngine.h"

#include "core/AppInfo.h"
#include "push/engines/EngineAnswer.h"
#include "push/sources/UrlList.h"

namespace {

// The search covers the whole list and not just the batch, so every batch works out the same host;
// an empty list gives an empty view and so an empty host.
QByteArrayView firstUrl(const UrlList& list)
{
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (!list.utf8At(i).isEmpty())
            return list.utf8At(i);
    }
    return {};
}

QByteArray userAgent()
{
    // A title such as "Tool v1.2" becomes "Tool/1.2", in the usual product/version form.
    return AppInfo::title().toUtf8().replace(" v", "/");
}

} // namespace

IndexNowEngine::IndexNowEngine(const QString& pushUrl) : m_endpoint(pushUrl) {}

QString IndexNowEngine::masked(const QString& text) const
{
    // The key stands in its own parameter and in the key file's name.
    return EngineAnswer::maskedEverywhere(text, m_endpoint.key());
}

QStringList IndexNowEngine::kindMessages() const
{
    return {tr(" 系统检测到当前接口为IndexNow接口!")};
}

EngineRequest IndexNowEngine::next(const UrlList& list, qsizetype begin, qsizetype end)
{
    EngineRequest request;
    request.userAgent = userAgent();
    const QString host = m_endpoint.siteHost(IndexNowEndpoint::hostOf(firstUrl(list)));
    const QUrl keyFile = m_endpoint.keyFileUrl(host);
    // Addresses are compared as strings, so a key file is fetched only until its address has once
    // passed.
    if (!m_goodKeyFiles.contains(keyFile.toString())) {
        request.purpose = EngineRequest::Purpose::Preflight;
        request.method = EngineRequest::Method::Get;
        request.url = keyFile;
        // A key file is a single short line, so larger answers are not needed.
        request.maxAnswerBytes = 64 * 1024;
        return request;
    }
    std::vector<QByteArrayView> urls; // views into the list: nothing copied
    for (qsizetype i = begin; i < end; ++i) {
        const QByteArrayView url = list.utf8At(i);
        if (url.isEmpty())
            continue;
        if (IndexNowEndpoint::hostOf(url) == host) {
            request.lines.push_back(i);
            urls.push_back(url);
        } else {
            ++request.leftOut;
        }
    }
    if (request.leftOut > 0)
        request.logLines.append(
            tr(" 本批有%1条网址不属于%2,未提交!").arg(request.leftOut).arg(host));
    request.url = m_endpoint.submitUrl();
    request.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    request.body = m_endpoint.body(host, urls);
    return request;
}

EngineOutcome IndexNowEngine::read(const EngineRequest& request, const HttpResult& result)
{
    if (request.purpose == EngineRequest::Purpose::Preflight)
        return readKeyFile(request.url, result);
    EngineOutcome outcome;
    const int code = result.responseCode;
    switch (IndexNowEndpoint::outcome(code)) {
    case IndexNowEndpoint::Outcome::Accepted:
        outcome.kind = EngineOutcome::Kind::Accepted;
        // Accepted counts every line sent in the batch, since the answer gives no count per URL.
        outcome.accepted = qint64(request.lines.size());
        outcome.logLines = {tr(" IndexNow接收成功%1条").arg(outcome.accepted)};
        return outcome;
    case IndexNowEndpoint::Outcome::Misconfigured: {
        const QString message = EngineAnswer::message(result.errorBody);
        outcome.kind = EngineOutcome::Kind::Misconfigured;
        outcome.reason = QStringLiteral("the engine refused it (HTTP %1): %2")
                             .arg(code)
                             .arg(message.isEmpty() ? QStringLiteral("no message") : message);
        outcome.logLines = {tr(" IndexNow返回错误代码:%1 %2").arg(code).arg(message)};
        return outcome;
    }
    case IndexNowEndpoint::Outcome::SlowDown:
        outcome.kind = EngineOutcome::Kind::SlowDown;
        outcome.logLines = {tr(" IndexNow返回错误代码:429 请求过于频繁,暂停后重试本批!")};
        return outcome;
    case IndexNowEndpoint::Outcome::Failed:
        break;
    }
    // When EngineAnswer judges the answer to be a wrong address, its outcome replaces the default
    // one; in either case the log lines below are set.
    if (const auto wrong = EngineAnswer::wrongAddress(result))
        outcome = *wrong;
    outcome.logLines = {tr(" IndexNow返回错误代码:") + QString::number(code),
                        tr(" 错误原因:") + result.errorText};
    return outcome;
}

// The key file is the site's, public by the protocol: its whole address is named, so that the
// operator knows which file is expected where. The engine has not been asked anything.
EngineOutcome IndexNowEngine::readKeyFile(const QUrl& keyFile, const HttpResult& result)
{
    EngineOutcome outcome;
    const QString address = keyFile.toString();
    // Only a successful fetch whose text holds the key marks the address good and lets next()
    // submit.
    if (result.ok && IndexNowEndpoint::keyFileHoldsKey(result.body, m_endpoint.key())) {
        m_goodKeyFiles.insert(address);
        outcome.kind = EngineOutcome::Kind::Ready;
        return outcome;
    }
    // The site is down or busy: the same batch after the pause.
    if (!result.ok && (result.responseCode == -1 || result.responseCode >= 500)) {
        outcome.logLines = {tr(" IndexNow密钥文件无法读取:%1 %2").arg(address, result.errorText)};
        return outcome;
    }
    // Past the retry case, a successful fetch means the file was found without the key, and a
    // failed one means an answer below 500, such as a 404.
    const bool found = result.ok;
    outcome.kind = EngineOutcome::Kind::Misconfigured;
    outcome.logLines = {found
                            ? tr(" IndexNow密钥文件中没有密钥:") + address
                            : tr(" IndexNow密钥文件未找到:%1 (%2)").arg(address, result.errorText)};
    outcome.reason =
        found ? QStringLiteral("the site's key file %1 does not hold the key").arg(address)
              : QStringLiteral("the site's key file %1 was not found (%2)")
                    .arg(address, result.errorText);
    // The note tells the operator that the address was built from the host and key, since
    // keyLocation could point elsewhere.
    if (!m_endpoint.hasKeyLocation()) {
        outcome.logLines.append(tr(" 推送地址中没有keyLocation,已尝试默认地址:") + address);
        outcome.reason += QStringLiteral("; the push URL gives no keyLocation, so the default "
                                         "address was tried");
    }
    return outcome;
}
