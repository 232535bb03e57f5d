#include "push/run/BatchStep.h"

#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/QuilloryError.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/PushContext.h"
#include "push/run/PushPanel.h"
#include "push/run/RunControl.h"

#include <algorithm>

BatchStep::BatchStep(PushContext& context, InterfaceSelector& selector, RunControl& run,
                     QObject* parent)
    : QObject(parent), m_context(context), m_selector(selector), m_run(run)
{
    m_httpSettings.connectTimeoutMs = DefaultTimeoutMs;
    m_httpSettings.readTimeoutMs = DefaultTimeoutMs;
    setNetworkSettings(NetworkSettings());
    connect(&m_selector, &InterfaceSelector::loadFinished, this, &BatchStep::onListReadAgain);
    connect(this, &BatchStep::listEnded, this, &BatchStep::recordListEnd);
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

void BatchStep::post_tijiao()
{
    // The list is not there yet: the list is neither pushed nor finished.
    if (m_selector.isLoading()) {
        m_context.log.AddLogLine(tr(" 正在读取站点地图,读取完成前不能推送!"));
        return;
    }
    m_context.adoptTypedProgress();
    RunProgress& progress = m_context.progress;
    const qint64 zong = progress.zong;
    const qint64 jin = progress.jin;
    const std::shared_ptr<PushEngine> lineEngine =
        m_context.sharedEngineFor(m_context.interfaces.entry(m_context.currentIndex).PushUrl);
    const qsizetype count = m_context.pushList.count();
    Range range = batchRange(jin, zong, count, lineEngine->maxBatch());
    // Empty lines are never sent: a batch starts at a URL, and none left means the list is done.
    while (!range.isEmpty() && m_context.pushList.utf8At(range.begin).isEmpty())
        range = batchRange(range.begin + 1, zong, count, lineEngine->maxBatch());
    if (jin >= zong || range.isEmpty()) {
        if (jin < zong) {
            progress.jin = zong;
            m_context.showProgress();
        }
        listFinished();
        return;
    }
    // A list goes only to the interface line it was read for.
    if (!m_context.pushListBelongsToCurrent())
        throw QuilloryError(
            QStringLiteral("The loaded list was not read for the chosen interface (%1); it is "
                           "not pushed. Choose the interface again.")
                .arg(m_context.currentIndex));
    if (m_quota && lineEngine->hasDailyQuota()) {
        qint64 limit = m_quota->limit(lineEngine->key(), lineEngine->quotaZone());
        if (limit < 0)
            limit = lineEngine->defaultDailyQuota();
        if (limit == 0) {
            giveUpForQuota(); // nothing left today: nothing is sent
            return;
        }
        if (limit > 0)
            range.end = std::min<qsizetype>(range.end, range.begin + qsizetype(limit));
    }
    m_batch = range;
    m_zong = zong;
    m_engine = lineEngine;
    sendNext();
}

// The engine's next request for the batch: the batch itself, or what must come before it.
void BatchStep::sendNext()
{
    m_request = m_engine->next(m_context.pushList, m_batch.begin, m_batch.end);
    for (const QString& line : std::as_const(m_request.logLines))
        m_context.log.AddLogLine(line);
    if (m_request.knownOutcome) {
        handle(*m_request.knownOutcome);
        return;
    }
    const bool submit = m_request.purpose == EngineRequest::Purpose::Submit;
    if (submit && (m_dryRun || m_request.lines.empty())) {
        // Nothing goes out: the batch is done as if taken, and nothing is recorded.
        if (m_dryRun)
            emit wouldSend(m_batch.begin, m_batch.end, qsizetype(m_request.lines.size()));
        EngineOutcome nothingSent;
        nothingSent.kind = EngineOutcome::Kind::Accepted;
        onAccepted(nothingSent);
        return;
    }
    startRequest();
}

void BatchStep::startRequest()
{
    HttpSettings settings = m_httpSettings;
    if (!m_request.userAgent.isEmpty())
        settings.userAgent = m_request.userAgent;
    settings.contentType = m_request.contentType;
    settings.maxBodyBytes = m_request.maxAnswerBytes;
    auto client = std::make_unique<HttpClient>(settings);
    connect(client.get(), &HttpClient::finished, this, [this](const HttpResult& result) {
        onAnswer(result);
        // A preflight that passed has sent the batch itself: the step goes on.
        if (!isRunning())
            emit stepFinished();
    });
    HttpClient& request = *client;
    setRunning(std::move(client));
    m_requestClock.start();
    if (m_request.method == EngineRequest::Method::Get)
        request.Get(m_request.url);
    else
        request.Post(m_request.url, m_request.body);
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
    m_resumeAt = -1;
    if (!m_client)
        return 0;
    // A preflight has sent no URL.
    const bool submit = m_request.purpose == EngineRequest::Purpose::Submit;
    const qsizetype sent =
        m_client->requestSent() && submit ? qsizetype(m_request.lines.size()) : 0;
    m_client.reset();
    m_context.panel.setStepRunning(false);
    return sent;
}

void BatchStep::onAnswer(const HttpResult& result)
{
    setRunning(nullptr);
    std::optional<EngineOutcome> outcome;
    m_context.guard.run([&] { outcome = m_engine->read(m_request, result); });
    Report report;
    report.preflight = m_request.purpose == EngineRequest::Purpose::Preflight;
    report.address = m_engine->masked(m_request.url.toString());
    report.sent = result.requestSent ? qsizetype(m_request.lines.size()) : 0;
    report.leftOut = m_request.leftOut;
    report.hasDailyQuota = m_engine->hasDailyQuota();
    report.elapsedMs = m_requestClock.isValid() ? m_requestClock.elapsed() : 0;
    report.outcome = outcome.value_or(EngineOutcome{});
    report.result = result;
    if (!report.outcome.reason.isEmpty())
        m_lastProblem = report.outcome.reason;
    else if (!result.ok)
        m_lastProblem = result.errorText;
    emit batchAnswered(report);
    if (outcome)
        m_context.guard.run([&] { handle(*outcome); });
}

void BatchStep::handle(const EngineOutcome& outcome)
{
    for (const QString& line : outcome.logLines)
        m_context.log.AddLogLine(line);
    switch (outcome.kind) {
    case EngineOutcome::Kind::Ready:
        // What must come before a batch may say what remains today: the batch is held to it.
        if (outcome.remain && m_quota && m_engine->hasDailyQuota()) {
            learnQuota(outcome);
            if (*outcome.remain <= 0) {
                giveUpForQuota();
                return;
            }
            m_batch.end = std::min(m_batch.end, m_batch.begin + qsizetype(*outcome.remain));
        }
        sendNext();
        return;
    case EngineOutcome::Kind::Accepted:
        onAccepted(outcome);
        return;
    case EngineOutcome::Kind::OverQuota:
        onOverQuota(outcome.remain);
        return;
    case EngineOutcome::Kind::SlowDown:
        // The same batch, after a pause that grows with each slow-down in a row.
        m_run.armSlowDownPause(++m_slowDowns);
        countFailure();
        return;
    case EngineOutcome::Kind::Misconfigured:
        onMisconfigured(outcome);
        return;
    case EngineOutcome::Kind::Failed:
        if (outcome.listReadAgain)
            readListAgain();
        failedBatch();
        countFailure();
        return;
    }
}

void BatchStep::onAccepted(const EngineOutcome& outcome)
{
    m_slowDowns = 0;
    m_failuresInARow = 0;
    RunProgress& progress = m_context.progress;
    progress.cheng += outcome.accepted;
    // Every URL goes out once: the next batch starts right after this one, also when what
    // was learned of this one cannot be kept and the run stops here.
    const bool listDone = m_batch.end >= m_zong;
    progress.jin = listDone ? m_zong : m_batch.end;
    m_context.showProgress();
    learnQuota(outcome);
    recordAccepted(outcome);
    if (listDone) {
        keepSnapshot();
        m_run.armPause();
        emit listEnded(ListEnd::Done);
    } else {
        m_run.pressStart();
    }
}

// What remains today: as the engine said; for an engine that never says, what was known less
// what this batch used.
void BatchStep::learnQuota(const EngineOutcome& outcome)
{
    if (!m_quota || !m_engine->hasDailyQuota() || m_dryRun)
        return;
    const QString key = m_engine->key();
    const QTimeZone zone = m_engine->quotaZone();
    std::optional<qint64> remain = outcome.remain;
    if (!remain && m_engine->defaultDailyQuota() >= 0 && !m_request.lines.empty()) {
        qint64 known = m_quota->limit(key, zone);
        if (known < 0)
            known = m_engine->defaultDailyQuota();
        if (known >= 0)
            remain = known - qint64(m_request.lines.size());
    }
    if (remain && !m_quota->learned(key, *remain, zone))
        failLocalFiles(QStringLiteral("quota file"), m_quota->path(), m_quota->errorText());
}

// The list went through: what its sitemap gave is where the next read finds pages gone.
void BatchStep::keepSnapshot()
{
    std::optional<PushContext::Snapshot> snapshot = std::exchange(m_context.pendingSnapshot, {});
    if (!snapshot || !m_context.history || m_dryRun)
        return;
    if (!m_context.history->keepSnapshot(snapshot->line, snapshot->urls))
        failLocalFiles(QStringLiteral("push history"), m_context.history->path(),
                       m_context.history->errorText());
}

// The batch's URLs, but those the answer names as not taken, go into the push history.
void BatchStep::recordAccepted(const EngineOutcome& outcome)
{
    if (!m_context.history || m_dryRun || m_request.lines.empty())
        return;
    std::vector<QByteArrayView> accepted; // views into the list: nothing copied
    accepted.reserve(m_request.lines.size());
    for (const qsizetype line : m_request.lines) {
        // A page gone is not one the engine has now: should it come back, it is new again.
        if (m_context.pushList.isDeletion(line))
            continue;
        const QByteArrayView url = m_context.pushList.utf8At(line);
        if (outcome.refusedUrls.isEmpty() || !outcome.refusedUrls.contains(url.toByteArray()))
            accepted.push_back(url);
    }
    if (!m_context.history->recordAccepted(m_engine->key(), accepted))
        failLocalFiles(QStringLiteral("push history"), m_context.history->path(),
                       m_context.history->errorText());
}

// A batch larger than what remains is refused whole: try half of it, until one URL is refused.
void BatchStep::onOverQuota(std::optional<qint64> remain)
{
    if (m_quota && m_engine->hasDailyQuota()) {
        const QString key = m_engine->key();
        const QTimeZone zone = m_engine->quotaZone();
        // The engine said none is left; else the batch was too large: half of it next.
        const bool kept =
            remain ? m_quota->learned(key, *remain, zone)
                   : m_quota->refusedForQuota(key, qsizetype(m_request.lines.size()), zone);
        if (!kept)
            failLocalFiles(QStringLiteral("quota file"), m_quota->path(), m_quota->errorText());
        if (m_quota->limit(key, zone) == 0) {
            giveUpForQuota();
            return;
        }
        m_context.log.AddLogLine(tr(" 配额不足,减少本批数量后重试!"));
        m_run.pressStart();
        return;
    }
    giveUpForQuota();
    m_context.log.AddLogLine(tr(" 本次提交失败或错误!"));
    m_run.armPause();
}

void BatchStep::giveUpForQuota()
{
    m_context.pendingSnapshot.reset(); // its deletions were not all sent
    m_context.progress.jin = m_context.progress.zong;
    m_context.showProgress();
    m_context.log.AddLogLine(tr(" 配额不足,切换下一个列表!"));
    m_run.armPause();
    emit listEnded(ListEnd::OverQuota);
}

void BatchStep::onMisconfigured(const EngineOutcome& outcome)
{
    emit misconfigured(outcome.reason);
    if (outcome.givesUpList) {
        // The list is given up: the next step finds it finished.
        m_context.pendingSnapshot.reset();
        m_context.progress.jin = m_context.progress.zong;
        m_context.showProgress();
        m_context.log.AddLogLine(tr(" 接口配置错误,切换下一个列表!"));
        m_run.armPause();
    } else {
        m_context.log.AddLogLine(tr(" 推送地址配置错误,请检查接口.txt中的推送地址!"));
    }
    emit listEnded(ListEnd::Misconfigured);
    if (outcome.listReadAgain)
        readListAgain();
    m_context.log.AddLogLine(tr(" 本次提交失败或错误!"));
    m_run.armPause();
}

// Too many failures in a row: the list is given up (where a limit is set).
void BatchStep::countFailure()
{
    if (m_failuresBeforeGivingUp <= 0 || ++m_failuresInARow < m_failuresBeforeGivingUp)
        return;
    m_context.pendingSnapshot.reset();
    emit listEnded(ListEnd::Failed);
}

void BatchStep::failedBatch()
{
    m_context.log.AddLogLine(tr(" 本次提交失败或错误!"));
    m_run.armPause();
}

// The connection was lost: the list is read again (it may have changed), and the batch that
// failed goes again, not the whole list from its start.
void BatchStep::readListAgain()
{
    m_resumeAt = m_batch.begin;
    m_resumeIndex = m_context.currentIndex;
    m_selector.selectLine(m_context.currentIndex);
    if (!m_selector.isLoading())
        onListReadAgain(true);
}

void BatchStep::onListReadAgain(bool loaded)
{
    const qint64 resumeAt = std::exchange(m_resumeAt, -1);
    // Only the list of the line that failed: another line's may have been chosen meanwhile.
    if (resumeAt < 0 || !loaded || m_context.pushListOwnerIndex != m_resumeIndex)
        return;
    m_context.progress.jin = std::min(resumeAt, m_context.progress.zong);
    m_context.showProgress();
}

void BatchStep::failLocalFiles(const QString& what, const QString& path, const QString& reason)
{
    const QString text =
        QStringLiteral("The %1 %2 could not be written: %3").arg(what, path, reason);
    emit localFilesFailed(text);
    throw QuilloryError(text);
}

// How each line's list last ended, for the statistics. A list given up and then found
// finished by the next step keeps the first word.
void BatchStep::recordListEnd(ListEnd how)
{
    if (!m_context.history || m_dryRun ||
        std::exchange(m_endRecordedForList, m_context.pushListLoads) == m_context.pushListLoads)
        return;
    using Outcome = PushHistory::RunOutcome;
    const Outcome outcome = how == ListEnd::Done            ? Outcome::Accepted
                            : how == ListEnd::OverQuota     ? Outcome::OverQuota
                            : how == ListEnd::Misconfigured ? Outcome::Misconfigured
                                                            : Outcome::Failed;
    const QString detail = outcome == Outcome::Accepted || outcome == Outcome::OverQuota
                               ? QString()
                               : std::exchange(m_lastProblem, {});
    // Only the statistics lose by it: the run goes on.
    m_context.history->recordRunEnd(recordName(m_context.interfaces.entry(m_context.currentIndex)),
                                    outcome, detail);
}

void BatchStep::noteInterrupted()
{
    if (!m_context.history || m_dryRun || m_context.pushListOwnerIndex < 0 ||
        m_endRecordedForList == m_context.pushListLoads)
        return;
    m_endRecordedForList = m_context.pushListLoads;
    m_context.history->recordRunEnd(recordName(m_context.pushListOwner),
                                    PushHistory::RunOutcome::Interrupted);
}

QString BatchStep::recordName(const InterfaceEntry& entry)
{
    return InterfaceSelector::recordName(m_context.engineFor(entry.PushUrl), entry);
}

void BatchStep::listFinished()
{
    keepSnapshot();
    emit listEnded(ListEnd::Done);
    if (!m_context.panel.isUnattendedChecked()) {
        m_context.log.AddLogLine(tr(" 本次推送完成!"));
        return;
    }
    const int next =
        m_context.currentIndex < m_context.interfaces.lastIndex() ? m_context.currentIndex + 1 : 0;
    m_context.currentIndex = next;
    m_selector.selectLine(next);
    m_run.armPause();
}
