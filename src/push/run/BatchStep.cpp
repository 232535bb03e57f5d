#include "push/run/BatchStep.h"

#include "core/ActivityLog.h"
#include "core/AnsiCodePage.h"
#include "core/HandlerGuard.h"
#include "core/IntegerText.h"
#include "core/QuilloryError.h"
#include "push/engines/IndexNowEndpoint.h"
#include "push/engines/PushAnswer.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/PushContext.h"
#include "push/run/PushPanel.h"
#include "push/run/RunControl.h"

#include <QSet>

#include <algorithm>

BatchStep::BatchStep(PushContext& context, InterfaceSelector& selector, RunControl& run,
                     QObject* parent)
    : QObject(parent), m_context(context), m_selector(selector), m_run(run)
{
    m_httpSettings.userAgent = QByteArrayLiteral("curl/7.12.1");
    m_httpSettings.contentType = QByteArrayLiteral("text/plain");
    m_httpSettings.connectTimeoutMs = DefaultTimeoutMs;
    m_httpSettings.readTimeoutMs = DefaultTimeoutMs;
    setNetworkSettings(NetworkSettings());
}

BatchStep::~BatchStep() = default;

void BatchStep::setTimeouts(int connectMs, int readMs)
{
    m_httpSettings.connectTimeoutMs = connectMs;
    m_httpSettings.readTimeoutMs = readMs;
}

void BatchStep::setNetworkSettings(const NetworkSettings& network)
{
    m_httpSettings.proxy = network.proxy;
    m_httpSettings.totalTimeoutMs = network.requestTimeoutMs;
}

void BatchStep::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    m_httpSettings.extraCaCertificates = certificates;
}

BatchStep::Range BatchStep::batchRange(qint64 jin, qint64 zong, qsizetype listCount,
                                       qsizetype batchSize)
{
    Range range;
    range.begin = qsizetype(std::clamp<qint64>(jin, 0, listCount));
    range.end =
        qsizetype(std::clamp<qint64>(std::min(jin + batchSize, zong), range.begin, listCount));
    return range;
}

qsizetype BatchStep::batchSizeFor(const QString& pushUrl)
{
    return IndexNowEndpoint::isEndpoint(pushUrl) ? IndexNowEndpoint::BatchSize : BatchSize;
}

QByteArray BatchStep::batchBody(const UrlList& list, Range range)
{
    if (AnsiCodePage::isUtf8()) {
        QByteArray body;
        for (qsizetype i = range.begin; i < range.end; ++i) {
            if (list.utf8At(i).isEmpty())
                continue;
            if (!body.isEmpty())
                body += "\r\n";
            body += list.utf8At(i);
        }
        return body;
    }
    QString text;
    for (qsizetype i = range.begin; i < range.end; ++i) {
        if (list.utf8At(i).isEmpty())
            continue;
        if (!text.isEmpty())
            text += u"\r\n";
        text += list.at(i);
    }
    return AnsiCodePage::encode(text);
}

qsizetype BatchStep::urlCount(const UrlList& list, Range range)
{
    qsizetype count = 0;
    for (qsizetype i = range.begin; i < range.end; ++i)
        count += list.utf8At(i).isEmpty() ? 0 : 1;
    return count;
}

void BatchStep::post_tijiao()
{
    PushPanel& panel = m_context.panel;
    // The list is not there yet: the list is neither pushed nor finished.
    if (m_selector.isLoading()) {
        m_context.log.AddLogLine(QStringLiteral(" 正在读取站点地图,读取完成前不能推送!"));
        return;
    }
    const qint64 zong = IntegerText::toInt(panel.boxText(CounterBox::Zong));
    const qint64 jin = IntegerText::toInt(panel.boxText(CounterBox::Jin));
    const QString pushUrl = m_context.interfaces.entry(m_context.currentIndex).PushUrl;
    const qsizetype batchSize = batchSizeFor(pushUrl);
    const qsizetype count = m_context.pushList.count();
    Range range = batchRange(jin, zong, count, batchSize);
    // Empty lines are never sent: a batch starts at a URL, and none left means the list is done.
    while (!range.isEmpty() && m_context.pushList.utf8At(range.begin).isEmpty())
        range = batchRange(range.begin + 1, zong, count, batchSize);
    if (jin >= zong || range.isEmpty()) {
        if (jin < zong)
            panel.setBoxText(CounterBox::Jin, QString::number(zong));
        listFinished();
        return;
    }
    // A list goes only to the interface line it was read for.
    if (!m_context.pushListBelongsToCurrent())
        throw QuilloryError(
            QStringLiteral("The loaded list was not read for the chosen interface (%1); it is "
                           "not pushed. Choose the interface again.")
                .arg(m_context.currentIndex));
    if (IndexNowEndpoint::isEndpoint(pushUrl)) {
        postIndexNow(range, zong); // no quota of its own
        return;
    }
    if (m_quota) {
        const qint64 limit = m_quota->limit(quotaKey());
        if (limit == 0) {
            giveUpForQuota(); // nothing left today: nothing is sent
            return;
        }
        if (limit > 0)
            range.end = std::min<qsizetype>(range.end, range.begin + qsizetype(limit));
    }
    m_batch = range;
    m_zong = zong;
    m_indexNow.reset();
    startRequest(m_httpSettings, QUrl(pushUrl), batchBody(m_context.pushList, range));
}

void BatchStep::startRequest(const HttpSettings& settings, const QUrl& url, const QByteArray& body)
{
    auto client = std::make_unique<HttpClient>(settings);
    const bool indexNow = m_indexNow.has_value();
    connect(client.get(), &HttpClient::finished, this, [this, indexNow](const HttpResult& result) {
        emit batchAnswered(indexNow ? qsizetype(m_indexNowUrls.size())
                                    : urlCount(m_context.pushList, m_batch),
                           result);
        m_context.guard.run([&] {
            if (indexNow)
                onIndexNowAnswer(result);
            else
                onAnswer(result);
        });
        emit stepFinished();
    });
    HttpClient& request = *client;
    setRunning(std::move(client));
    m_submitting = true;
    request.Post(url, body);
}

void BatchStep::setRunning(std::unique_ptr<HttpClient> client)
{
    if (m_client)
        m_client.release()->deleteLater(); // still inside its finished signal
    m_client = std::move(client);
    m_context.panel.setStepRunning(m_client != nullptr);
}

qsizetype BatchStep::abandon()
{
    if (!m_client)
        return 0;
    const qsizetype inBatch =
        m_indexNow ? qsizetype(m_indexNowUrls.size()) : urlCount(m_context.pushList, m_batch);
    // A key file being checked has sent no URL.
    const qsizetype sent = m_client->requestSent() && m_submitting ? inBatch : 0;
    m_client.reset();
    m_context.panel.setStepRunning(false);
    return sent;
}

void BatchStep::onAnswer(const HttpResult& result)
{
    setRunning(nullptr);
    if (m_quota && onRefusedForQuota(result))
        return;
    if (!result.ok)
        onFailure(result);
    if (result.ok && PushAnswer::isAccepted(result.text)) {
        onAccepted(result.text);
    } else {
        m_run.armPause();
        m_context.log.AddLogLine(QStringLiteral(" 本次提交失败或错误!"));
    }
}

// 400 or 401 for anything but the quota: the interface line is wrong (token, site).
bool BatchStep::isRefusedForConfiguration(const HttpResult& result)
{
    return (result.responseCode == 400 || result.responseCode == 401) &&
           !PushAnswer::isOverQuota(result.responseCode, result.errorBody);
}

QString BatchStep::quotaKey() const
{
    return QuotaBook::interfaceKey(m_context.interfaces.entry(m_context.currentIndex).PushUrl);
}

// A batch larger than what remains is refused whole: try half of it, until one URL is refused.
bool BatchStep::onRefusedForQuota(const HttpResult& result)
{
    if (result.ok || !PushAnswer::isOverQuota(result.responseCode, result.errorBody))
        return false;
    m_context.log.AddLogLine(QStringLiteral(" 百度返回错误代码:400"));
    if (!m_quota->refusedForQuota(quotaKey(), urlCount(m_context.pushList, m_batch)))
        failLocalFiles(QStringLiteral("quota file"), m_quota->path(), m_quota->errorText());
    if (m_quota->limit(quotaKey()) == 0) {
        giveUpForQuota();
        return true;
    }
    m_context.log.AddLogLine(QStringLiteral(" 配额不足,减少本批数量后重试!"));
    m_run.pressStart();
    return true;
}

void BatchStep::giveUpForQuota()
{
    m_context.panel.setBoxText(CounterBox::Jin, m_context.panel.boxText(CounterBox::Zong));
    m_context.log.AddLogLine(QStringLiteral(" 配额不足,切换下一个列表!"));
    m_run.armPause();
    emit quotaExhausted();
}

void BatchStep::failLocalFiles(const QString& what, const QString& path, const QString& reason)
{
    const QString text =
        QStringLiteral("The %1 %2 could not be written: %3").arg(what, path, reason);
    emit localFilesFailed(text);
    throw QuilloryError(text);
}

void BatchStep::onFailure(const HttpResult& result)
{
    const int responseCode = result.responseCode;
    m_context.log.AddLogLine(QStringLiteral(" 百度返回错误代码:") + QString::number(responseCode));
    if (isRefusedForConfiguration(result)) {
        // The interface line is wrong (token, site), and the engine says how.
        const QString message = PushAnswer::errorMessage(result.errorBody);
        m_context.log.AddLogLine(QStringLiteral(" 百度返回信息:") + message);
        emit refusedForConfiguration(responseCode, message);
        giveUpAsMisconfigured();
        return;
    }
    if (responseCode == 400 || responseCode == 401) {
        giveUpForQuota();
        return;
    }
    // Why, in the answer's words or the transfer's.
    m_context.log.AddLogLine(QStringLiteral(" 错误原因:") + result.errorText);
    // No engine's address answers "not found", and no other address can be asked at all.
    if (responseCode == 404 || result.unusableAddress) {
        m_context.log.AddLogLine(QStringLiteral(" 推送地址配置错误,请检查接口.txt中的推送地址!"));
        emit misconfigured(
            responseCode == 404
                ? QStringLiteral("the engine answered \"%1\": the push URL's "
                                 "address is wrong")
                      .arg(result.errorText)
                : QStringLiteral("the push URL cannot be used (%1)").arg(result.errorText));
    }
    if (responseCode == -1) {
        m_selector.SelectInterfaceByUrl(m_context.interfaces.url(m_context.currentIndex));
        m_run.armPause();
    }
}

// The list is given up: the next step finds it finished.
void BatchStep::giveUpAsMisconfigured()
{
    m_context.panel.setBoxText(CounterBox::Jin, m_context.panel.boxText(CounterBox::Zong));
    m_context.log.AddLogLine(QStringLiteral(" 接口配置错误,切换下一个列表!"));
    m_run.armPause();
}

void BatchStep::onAccepted(const QString& answer)
{
    PushPanel& panel = m_context.panel;
    const QString type =
        PushAnswer::interfaceType(m_context.interfaces.entry(m_context.currentIndex).PushUrl);
    const PushAnswer::Fields fields = PushAnswer::read(answer, type);
    const qint64 accepted = IntegerText::toInt(fields.accepted);
    const qint64 cheng = IntegerText::toInt(panel.boxText(CounterBox::Cheng));
    panel.setBoxText(CounterBox::Cheng, QString::number(cheng + accepted));
    m_context.log.AddLogLine(QStringLiteral(" 本次提交成功") + fields.accepted +
                             QStringLiteral("条 剩余配额为") + fields.remain +
                             QStringLiteral("次"));
    // Every URL goes out once: the next batch starts right after this one, also when what
    // was learned of this one cannot be kept and the run stops here.
    const bool listDone = m_batch.end >= m_zong;
    panel.setBoxText(CounterBox::Jin, QString::number(listDone ? m_zong : m_batch.end));
    bool knownRemain = false;
    const qint64 remain = fields.remain.toLongLong(&knownRemain);
    if (m_quota && knownRemain && !m_quota->learned(quotaKey(), remain))
        failLocalFiles(QStringLiteral("quota file"), m_quota->path(), m_quota->errorText());
    recordAccepted(answer);
    if (listDone)
        m_run.armPause();
    else
        m_run.pressStart();
}

// The batch's URLs, but those the answer names as not taken, go into the push history.
void BatchStep::recordAccepted(const QString& answer)
{
    if (!m_context.history)
        return;
    QSet<QByteArray> refused;
    for (const QString& url : PushAnswer::refusedUrls(answer))
        refused.insert(url.toUtf8());
    std::vector<QByteArrayView> accepted; // views into the list: nothing copied
    accepted.reserve(size_t(m_batch.end - m_batch.begin));
    for (qsizetype i = m_batch.begin; i < m_batch.end && i < m_context.pushList.count(); ++i) {
        const QByteArrayView url = m_context.pushList.utf8At(i);
        if (refused.isEmpty() || !refused.contains(url.toByteArray()))
            accepted.push_back(url);
    }
    if (!m_context.history->recordAccepted(quotaKey(), accepted))
        failLocalFiles(QStringLiteral("push history"), m_context.history->path(),
                       m_context.history->errorText());
}

void BatchStep::listFinished()
{
    if (!m_context.panel.isUnattendedChecked()) {
        m_context.log.AddLogLine(QStringLiteral(" 本次推送完成!"));
        return;
    }
    const int next =
        m_context.currentIndex < m_context.interfaces.lastIndex() ? m_context.currentIndex + 1 : 0;
    m_context.currentIndex = next;
    m_selector.SelectInterfaceByUrl(m_context.interfaces.url(next));
    m_run.armPause();
}

namespace {

QByteArrayView firstUrl(const UrlList& list)
{
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (!list.utf8At(i).isEmpty())
            return list.utf8At(i);
    }
    return {};
}

} // namespace

// IndexNow: one JSON submission of the batch's URLs of the site's host. Before the first one,
// the site's key file must hold the key: else every batch would come back 403.
void BatchStep::postIndexNow(Range range, qint64 zong)
{
    const IndexNowEndpoint& endpoint =
        m_indexNow.emplace(m_context.interfaces.entry(m_context.currentIndex).PushUrl);
    m_batch = range;
    m_zong = zong;
    m_indexNowHost = endpoint.siteHost(IndexNowEndpoint::hostOf(firstUrl(m_context.pushList)));
    m_indexNowUrls.clear();
    m_leftOut = 0;
    for (qsizetype i = range.begin; i < range.end; ++i) {
        const QByteArrayView url = m_context.pushList.utf8At(i);
        if (url.isEmpty())
            continue;
        if (IndexNowEndpoint::hostOf(url) == m_indexNowHost)
            m_indexNowUrls.push_back(i);
        else
            ++m_leftOut;
    }
    if (m_leftOut > 0)
        m_context.log.AddLogLine(
            QStringLiteral(" 本批有%1条网址不属于%2,未提交!").arg(m_leftOut).arg(m_indexNowHost));
    const QUrl keyFile = endpoint.keyFileUrl(m_indexNowHost);
    if (m_verifiedKeyFiles.contains(keyFile.toString()))
        sendIndexNow();
    else
        checkKeyFile(keyFile);
}

std::vector<QByteArrayView> BatchStep::indexNowBatch() const
{
    std::vector<QByteArrayView> urls; // views into the list: nothing copied
    urls.reserve(m_indexNowUrls.size());
    for (const qsizetype index : m_indexNowUrls)
        urls.push_back(m_context.pushList.utf8At(index));
    return urls;
}

// The key file is read once per run and address; a good one lets the batch go out.
void BatchStep::checkKeyFile(const QUrl& keyFile)
{
    HttpSettings settings = m_httpSettings;
    settings.maxBodyBytes = 64 * 1024;
    auto client = std::make_unique<HttpClient>(settings);
    connect(client.get(), &HttpClient::finished, this, [this, keyFile](const HttpResult& result) {
        bool verified = false;
        m_context.guard.run([&] {
            setRunning(nullptr);
            onKeyFileAnswer(keyFile, result, &verified);
        });
        if (verified && !m_checkOnly)
            m_context.guard.run([this] { sendIndexNow(); });
        m_checkOnly = false;
        if (!isRunning())
            emit stepFinished();
    });
    HttpClient& request = *client;
    setRunning(std::move(client));
    m_submitting = false;
    request.Get(keyFile);
}

// The key file is the site's, public by the protocol: its whole address is named, so that the
// operator knows which file is expected where. The engine has not been asked anything.
void BatchStep::onKeyFileAnswer(const QUrl& keyFile, const HttpResult& result, bool* verified)
{
    const IndexNowEndpoint& endpoint = *m_indexNow;
    const QString address = keyFile.toString();
    if (result.ok && IndexNowEndpoint::keyFileHoldsKey(result.body, endpoint.key())) {
        m_verifiedKeyFiles.insert(address);
        *verified = true;
        return;
    }
    // The site is down or busy: the same batch after the pause.
    if (!result.ok && (result.responseCode == -1 || result.responseCode >= 500)) {
        m_context.log.AddLogLine(
            QStringLiteral(" IndexNow密钥文件无法读取:%1 %2").arg(address, result.errorText));
        m_context.log.AddLogLine(QStringLiteral(" 本次提交失败或错误!"));
        m_run.armPause();
        return;
    }
    const bool found = result.ok;
    m_context.log.AddLogLine(
        found ? QStringLiteral(" IndexNow密钥文件中没有密钥:") + address
              : QStringLiteral(" IndexNow密钥文件未找到:%1 (%2)").arg(address, result.errorText));
    QString reason =
        found ? QStringLiteral("the site's key file %1 does not hold the key").arg(address)
              : QStringLiteral("the site's key file %1 was not found (%2)")
                    .arg(address, result.errorText);
    if (!endpoint.hasKeyLocation()) {
        m_context.log.AddLogLine(QStringLiteral(" 推送地址中没有keyLocation,已尝试默认地址:") +
                                 address);
        reason += QStringLiteral("; the push URL gives no keyLocation, so the default address "
                                 "was tried");
    }
    emit misconfigured(reason);
    giveUpAsMisconfigured();
}

bool BatchStep::checkKeyFileOnly()
{
    const QString pushUrl = m_context.interfaces.entry(m_context.currentIndex).PushUrl;
    const QByteArrayView first = firstUrl(m_context.pushList);
    if (!IndexNowEndpoint::isEndpoint(pushUrl) || first.isEmpty())
        return false;
    const IndexNowEndpoint& endpoint = m_indexNow.emplace(pushUrl);
    m_indexNowHost = endpoint.siteHost(IndexNowEndpoint::hostOf(first));
    m_indexNowUrls.clear();
    const QUrl keyFile = endpoint.keyFileUrl(m_indexNowHost);
    if (m_verifiedKeyFiles.contains(keyFile.toString()))
        return false;
    m_checkOnly = true;
    checkKeyFile(keyFile);
    return true;
}

void BatchStep::sendIndexNow()
{
    if (m_indexNowUrls.empty()) {
        // Nothing of the site's host in this batch: it is done without a request.
        onIndexNowAccepted();
        return;
    }
    HttpSettings settings = m_httpSettings;
    settings.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    startRequest(settings, m_indexNow->submitUrl(),
                 m_indexNow->body(m_indexNowHost, indexNowBatch()));
}

void BatchStep::onIndexNowAnswer(const HttpResult& result)
{
    setRunning(nullptr);
    switch (IndexNowEndpoint::outcome(result.responseCode)) {
    case IndexNowEndpoint::Outcome::Accepted:
        onIndexNowAccepted();
        return;
    case IndexNowEndpoint::Outcome::Misconfigured:
        giveUpMisconfigured(result.responseCode, IndexNowEndpoint::engineWord(result.errorBody));
        return;
    case IndexNowEndpoint::Outcome::SlowDown:
        ++m_slowDowns;
        m_context.log.AddLogLine(
            QStringLiteral(" IndexNow返回错误代码:429 请求过于频繁,暂停后重试本批!"));
        m_run.armSlowDownPause(m_slowDowns);
        return;
    case IndexNowEndpoint::Outcome::Failed:
        m_context.log.AddLogLine(QStringLiteral(" IndexNow返回错误代码:") +
                                 QString::number(result.responseCode));
        m_context.log.AddLogLine(QStringLiteral(" 本次提交失败或错误!"));
        m_run.armPause();
        return;
    }
}

void BatchStep::onIndexNowAccepted()
{
    m_slowDowns = 0;
    PushPanel& panel = m_context.panel;
    const qsizetype accepted = qsizetype(m_indexNowUrls.size());
    const qint64 cheng = IntegerText::toInt(panel.boxText(CounterBox::Cheng));
    panel.setBoxText(CounterBox::Cheng, QString::number(cheng + accepted));
    m_context.log.AddLogLine(QStringLiteral(" IndexNow接收成功%1条").arg(accepted));
    const bool listDone = m_batch.end >= m_zong;
    panel.setBoxText(CounterBox::Jin, QString::number(listDone ? m_zong : m_batch.end));
    if (m_context.history && accepted > 0) {
        if (!m_context.history->recordAccepted(quotaKey(), indexNowBatch()))
            failLocalFiles(QStringLiteral("push history"), m_context.history->path(),
                           m_context.history->errorText());
    }
    if (listDone)
        m_run.armPause();
    else
        m_run.pressStart();
}

// The engine says the interface line is wrong: the list is given up.
void BatchStep::giveUpMisconfigured(int code, const QString& message)
{
    m_context.log.AddLogLine(QStringLiteral(" IndexNow返回错误代码:%1 %2").arg(code).arg(message));
    emit refusedForConfiguration(code, message);
    giveUpAsMisconfigured();
}
