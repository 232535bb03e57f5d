/*
 * Sends the loaded URL list to the current interface's push URL one batch at a time and acts on
 * each answer. post_tijiao reads the panel's Jin (next line) and Zong (end) counters, picks the
 * lines to send, caps them by the quota book when one is set, and posts them through a new
 * HttpClient. That client's finished signal reaches onAnswer under the context's guard. onAnswer
 * branches into acceptance (counters, quota, history), a quota refusal (a smaller retry or giving
 * up the list) and other failures. What follows is asked of RunControl: pressStart for the next
 * batch at once, armPause to wait.
 */
#include "push/BatchStep.h"

#include "core/ActivityLog.h"
#include "core/AnsiCodePage.h"
#include "core/HandlerGuard.h"
#include "core/IntegerText.h"
#include "core/QuilloryError.h"
#include "push/InterfaceSelector.h"
#include "push/PushAnswer.h"
#include "push/PushContext.h"
#include "push/PushHistory.h"
#include "push/PushPanel.h"
#include "push/QuotaBook.h"
#include "push/RunControl.h"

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
    // A default NetworkSettings fills in the proxy and total timeout until the caller sets its
    // own. The setters only change m_httpSettings, so they reach the batches posted after them.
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

// The range never leaves the list and never ends before it begins. For example, jin 30 and zong 20
// on a 100-line list give begin 30 and end clamp(20, 30, 100) = 30, which is an empty range.
BatchStep::Range BatchStep::batchRange(qint64 jin, qint64 zong, qsizetype listCount)
{
    Range range;
    range.begin = qsizetype(std::clamp<qint64>(jin, 0, listCount));
    range.end =
        qsizetype(std::clamp<qint64>(std::min(jin + BatchSize, zong), range.begin, listCount));
    return range;
}

QByteArray BatchStep::batchBody(const UrlList& list, Range range)
{
    // When the locale's code page is UTF-8, the list's UTF-8 bytes are joined as they are.
    // Otherwise the texts are joined first and encoded as a whole. Either way, lines are separated
    // by CR LF and empty lines are left out.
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

// Counts the lines of the range that are sent, which are the non-empty ones. batchBody skips the
// same lines.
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
    const qint64 zong = IntegerText::toInt(panel.boxText(CounterBox::Zong));
    const qint64 jin = IntegerText::toInt(panel.boxText(CounterBox::Jin));
    Range range = batchRange(jin, zong, m_context.pushList.count());
    // Empty lines are never sent: a batch starts at a URL, and none left means the list is done.
    while (!range.isEmpty() && m_context.pushList.utf8At(range.begin).isEmpty())
        range = batchRange(range.begin + 1, zong, m_context.pushList.count());
    // A Jin below Zong but with no line left to send is moved up to Zong, so the panel shows the
    // list as done before listFinished runs.
    if (jin >= zong || range.isEmpty()) {
        if (jin < zong)
            panel.setBoxText(CounterBox::Jin, QString::number(zong));
        listFinished();
        return;
    }
    if (m_quota) {
        const qint64 limit = m_quota->limit(quotaKey());
        if (limit == 0) {
            giveUpForQuota(); // nothing left today: nothing is sent
            return;
        }
        // A negative limit leaves the range as it is. A positive one shortens it: begin 100, end
        // 200 and limit 30 give end 130.
        if (limit > 0)
            range.end = std::min<qsizetype>(range.end, range.begin + qsizetype(limit));
    }
    // Kept for the answer: onAnswer, onAccepted and recordAccepted read m_batch and m_zong, not
    // the panel.
    m_batch = range;
    m_zong = zong;
    const QByteArray body = batchBody(m_context.pushList, range);
    auto client = std::make_unique<HttpClient>(m_httpSettings);
    // The count is taken again from m_batch when the answer comes, so it matches what was sent.
    connect(client.get(), &HttpClient::finished, this, [this](const HttpResult& result) {
        emit batchAnswered(urlCount(m_context.pushList, m_batch), result);
        m_context.guard.run([&] { onAnswer(result); });
        emit stepFinished();
    });
    // A reference is taken before ownership moves into m_client, and Post comes after setRunning,
    // so the panel shows the step as running before the request goes out.
    HttpClient& request = *client;
    setRunning(std::move(client));
    request.Post(QUrl(m_context.interfaces.entry(m_context.currentIndex).PushUrl), body);
}

void BatchStep::setRunning(std::unique_ptr<HttpClient> client)
{
    // A client replaced from within its own finished signal must not be destroyed there. It is
    // released and left to the event loop instead.
    if (m_client)
        m_client.release()->deleteLater(); // still inside its finished signal
    m_client = std::move(client);
    m_context.panel.setStepRunning(m_client != nullptr);
}

qsizetype BatchStep::abandon()
{
    if (!m_client)
        return 0;
    // URLs count as sent only if the request left. An abandoned request that never went out
    // returns 0.
    const qsizetype sent = m_client->requestSent() ? urlCount(m_context.pushList, m_batch) : 0;
    m_client.reset();
    m_context.panel.setStepRunning(false);
    return sent;
}

void BatchStep::onAnswer(const HttpResult& result)
{
    // Clearing the client first marks the step as idle, whatever branch follows.
    setRunning(nullptr);
    if (m_quota && onRefusedForQuota(result))
        return;
    // A failure that is not the quota is reported by onFailure and then also counts as not
    // accepted below, which logs the failure and arms the pause.
    if (!result.ok)
        onFailure(result);
    if (result.ok && PushAnswer::isAccepted(result.text)) {
        onAccepted(result.text);
    } else {
        m_run.armPause();
        m_context.log.AddLogLine(QStringLiteral(" 本次提交失败或错误!"));
    }
    // A refusal that is not the quota: the interface line is wrong (token, site), and the
    // engine says how.
    if (isRefusedForConfiguration(result))
        m_context.log.AddLogLine(QStringLiteral(" 百度返回信息:") +
                                 PushAnswer::errorMessage(result.errorBody));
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
    // The refused batch size is handed to the quota book, which changes the limit that post_tijiao
    // reads for the retry. If the book cannot be written, failLocalFiles throws and no retry is
    // asked for.
    if (!m_quota->refusedForQuota(quotaKey(), urlCount(m_context.pushList, m_batch)))
        failLocalFiles(QStringLiteral("quota file"), m_quota->path(), m_quota->errorText());
    if (m_quota->limit(quotaKey()) == 0) {
        giveUpForQuota();
        return true;
    }
    m_context.log.AddLogLine(QStringLiteral(" 配额不足,减少本批数量后重试!"));
    // Jin has not moved, so the retry starts at the same line with the new, smaller limit.
    m_run.pressStart();
    return true;
}

void BatchStep::giveUpForQuota()
{
    // Setting Jin to Zong marks the list as done: the next post_tijiao finds nothing to send and
    // goes to listFinished.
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
    // The signal goes out before the throw, so listeners hear of it even though the caller's
    // remaining steps are skipped.
    throw QuilloryError(text);
}

void BatchStep::onFailure(const HttpResult& result)
{
    const int responseCode = result.responseCode;
    m_context.log.AddLogLine(QStringLiteral(" 百度返回错误代码:") + QString::number(responseCode));
    // Every 400 or 401 that reaches this point ends the list through giveUpForQuota. A refusal
    // that is not about the quota is also reported with the engine's message.
    if (responseCode == 400 || responseCode == 401) {
        if (isRefusedForConfiguration(result))
            emit refusedForConfiguration(responseCode, PushAnswer::errorMessage(result.errorBody));
        giveUpForQuota();
    } else if (responseCode == -1) {
        m_selector.SelectInterfaceByUrl(m_context.interfaces.url(m_context.currentIndex));
        m_run.armPause();
    }
}

void BatchStep::onAccepted(const QString& answer)
{
    PushPanel& panel = m_context.panel;
    const QString type =
        PushAnswer::interfaceType(m_context.interfaces.entry(m_context.currentIndex).PushUrl);
    const PushAnswer::Fields fields = PushAnswer::read(answer, type);
    // The accepted count from the answer is added to the Cheng box; an answer with no readable
    // count adds whatever IntegerText::toInt makes of it.
    const qint64 accepted = IntegerText::toInt(fields.accepted);
    const qint64 cheng = IntegerText::toInt(panel.boxText(CounterBox::Cheng));
    panel.setBoxText(CounterBox::Cheng, QString::number(cheng + accepted));
    m_context.log.AddLogLine(QStringLiteral(" 本次提交成功") + fields.accepted +
                             QStringLiteral("条 剩余配额为") + fields.remain +
                             QStringLiteral("次"));
    // Every URL goes out once: the next batch starts right after this one, also when what
    // was learned of this one cannot be kept and the run stops here.
    const bool listDone = m_batch.end >= m_zong;
    // For example, with batch {100, 150}: if Zong is 150, Jin becomes 150 and the pause is armed;
    // if Zong is 400, Jin becomes 150 and the next batch is started.
    panel.setBoxText(CounterBox::Jin, QString::number(listDone ? m_zong : m_batch.end));
    bool knownRemain = false;
    // The remaining quota is passed on only when the answer gives it as a number. A missing or
    // non-numeric remain leaves the book as it was.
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
        // Refused URLs are compared as UTF-8 bytes, so a URL counts as refused only when its text
        // in the answer matches the list's text exactly.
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
    // With the unattended box checked, the interfaces are cycled through: past the last index the
    // run starts over at 0. For example, with lastIndex 2 and currentIndex 2, next is 0.
    const int next =
        m_context.currentIndex < m_context.interfaces.lastIndex() ? m_context.currentIndex + 1 : 0;
    m_context.currentIndex = next;
    m_selector.SelectInterfaceByUrl(m_context.interfaces.url(next));
    m_run.armPause();
}
