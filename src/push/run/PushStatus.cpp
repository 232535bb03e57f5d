/*
 * Builds per-interface-line statistics from a data folder without writing to it. read opens the
 * interface file, a read-only push history and the quota book, then walks the lines as a run
 * would. For each line, a fresh engine supplies its key, quota zone and masked URL. The line then
 * gets accepted totals per day of that zone, the remaining quota, its last run end and,
 * optionally, the count of URLs still waiting. Results stay until the next read, and toJson turns
 * them into JSON.
 */
#include "push/run/PushStatus.h"

#include "core/QuilloryError.h"
#include "core/SplitDelimited.h"
#include "core/TextFile.h"
#include "push/engines/PushEngines.h"
#include "push/records/QuotaBook.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/InterfaceTable.h"
#include "push/sources/SitemapSource.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <numeric>

namespace {

// Every day the history may hold: "not accepted within the skip days" with none given.
constexpr int WholeHistoryDays = 36500;

// An absent value becomes JSON null rather than being left out of the object.
QJsonValue optionalNumber(const std::optional<qint64>& value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

// URLs of the list (deletions aside) accepted for key within the days: those not are waiting.
qint64 waitingOf(const UrlList& list, const PushHistory& history, const QString& key, int days)
{
    // Deletions and empty lines are left out, so only URLs that can be accepted are counted. The
    // history answers per hash, and every 0 in its answer counts as waiting.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(std::size_t(list.count()));
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (!list.isDeletion(i) && !list.utf8At(i).isEmpty())
            hashes.push_back(urlHash(list.utf8At(i)));
    }
    const std::vector<qint64> accepted = history.lastAcceptedWithin(key, days, hashes);
    return qint64(std::count(accepted.begin(), accepted.end(), 0));
}

} // namespace

// Without a clock, the current UTC time is used. The interface file path is resolved once, here.
PushStatus::PushStatus(const QString& appDir, const QString& interfaceFile, Clock clock)
    : m_appDir(appDir), m_interfaceFile(InterfaceSelector::interfaceFileIn(appDir, interfaceFile)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

PushStatus::~PushStatus() = default;

bool PushStatus::read(const Options& options)
{
    // Results and errors of an earlier read are dropped first, so a failed read leaves no lines
    // behind.
    m_interfaces.clear();
    m_error.clear();
    m_interfaceFileFailed = false;
    QStringList lines;
    try {
        lines = TextFile::readLines(m_interfaceFile);
    } catch (const QuilloryError& error) {
        m_error = QStringLiteral("the interface file %1 cannot be read: %2")
                      .arg(m_interfaceFile, error.message());
        m_interfaceFileFailed = true;
        return false;
    }
    // Opened for each reading: a history created since by a run is found.
    m_history = std::make_unique<PushHistory>(m_appDir, m_clock, PushHistory::Access::ReadOnly);
    if (!m_history->isUsable()) {
        m_error = QStringLiteral("the push history %1 cannot be read: %2")
                      .arg(m_history->path(), m_history->errorText());
        return false;
    }
    QuotaBook quota(m_appDir, m_clock);
    if (!quota.isUsable()) {
        m_error = QStringLiteral("the quota file %1 cannot be read: %2")
                      .arg(quota.path(), quota.errorText());
        return false;
    }
    // At least 30 days are gathered, so the 7- and 30-day sums below always have enough entries.
    // For example, days 10 still gathers 30, and only the last 10 go to acceptedPerDay.
    const int days = std::max(options.days, 30);
    const int waitingDays =
        options.skipAcceptedDays > 0 ? options.skipAcceptedDays : WholeHistoryDays;
    const QDateTime now = m_clock().toUTC();
    // Lines that share a key share its figures: the history is read once per key.
    QHash<QString, std::vector<qint64>> perDayOfKey;

    // As a run reads the file: empty lines and the sample's placeholder lines are skipped,
    // and a line without a list ends what is read.
    lines.removeAll(QString());
    // The cap counts lines after empty ones are removed, but placeholder lines containing '#'
    // still take up places within it.
    lines = lines.mid(0, InterfaceTable::MaxInterfaces);
    for (const QString& text : std::as_const(lines)) {
        if (text.contains(u'#'))
            continue;
        const QStringList pieces = SplitDelimited(text, u'|');
        // A line with fewer than two '|' fields ends the read, dropping every line after it, as a
        // run does.
        if (pieces.size() < 2)
            break;
        const InterfaceEntry entry{pieces.at(0), pieces.at(1)};
        const std::unique_ptr<PushEngine> engine = PushEngines::forPushUrl(entry.PushUrl, m_appDir);
        InterfaceStatus status;
        // Numbering counts only kept lines, starting from 1.
        status.line = int(m_interfaces.size()) + 1;
        status.pushUrl = engine->masked(entry.PushUrl);
        status.list = InterfaceSelector::shownList(*engine, entry);
        status.engineKey = engine->key();
        status.quotaZone = engine->quotaZone();
        status.today = now.toTimeZone(status.quotaZone).date();
        status.hasDailyQuota = engine->hasDailyQuota();

        // The per-day vector is built with the zone and today of the first line of a key; later
        // lines with that key reuse it.
        auto known = perDayOfKey.find(status.engineKey);
        if (known == perDayOfKey.end()) {
            std::vector<qint64> perDay(std::size_t(days), 0);
            // For example, with days 30, first is 29 days before today, so a batch accepted today
            // lands at index 29, which is perDay.back().
            const QDate first = status.today.addDays(1 - days);
            const qint64 since = first.startOfDay(status.quotaZone).toSecsSinceEpoch();
            for (const PushHistory::AcceptedBatch& batch :
                 m_history->acceptedBatches(status.engineKey, since)) {
                const QDate day =
                    QDateTime::fromSecsSinceEpoch(batch.acceptedAt, status.quotaZone).date();
                const qint64 index = first.daysTo(day);
                // Batches whose date in this zone falls outside the window are dropped.
                if (index >= 0 && index < days)
                    perDay[std::size_t(index)] += batch.urls;
            }
            known = perDayOfKey.insert(status.engineKey, std::move(perDay));
        }
        const std::vector<qint64>& perDay = *known;
        const auto lastDays = [&perDay](int count) {
            return std::accumulate(perDay.end() - count, perDay.end(), qint64(0));
        };
        status.acceptedToday = perDay.back();
        status.acceptedLast7Days = lastDays(7);
        status.acceptedLast30Days = lastDays(30);
        // days is never below options.days, so this slice of the last options.days entries stays
        // within perDay.
        status.acceptedPerDay.assign(perDay.end() - options.days, perDay.end());

        if (status.hasDailyQuota) {
            // A negative limit falls back to the engine's default, and a negative default leaves
            // both quota fields unset. For example, 80 accepted and 20 remaining give a daily
            // quota of 100.
            qint64 remain = quota.limit(status.engineKey, status.quotaZone);
            if (remain < 0)
                remain = engine->defaultDailyQuota();
            if (remain >= 0) {
                status.remainingQuota = remain;
                status.dailyQuota = status.acceptedToday + remain;
            }
        }
        status.lastRun = m_history->lastRunEnd(InterfaceSelector::recordName(*engine, entry));
        if (options.countWaiting) {
            try {
                // A file list is read from the data folder. A sitemap is counted only from the
                // snapshot kept when its list last went through, so no network is used, and a
                // sitemap without a snapshot leaves waiting unset.
                if (!SitemapSource::isSource(entry.ListFileName)) {
                    status.waiting = waitingOf(UrlList::fromFile(m_appDir + entry.ListFileName),
                                               *m_history, status.engineKey, waitingDays);
                } else if (const std::optional<UrlList> given = m_history->snapshot(
                               InterfaceSelector::snapshotName(status.engineKey, entry))) {
                    // What the sitemap gave when its list last went through.
                    status.waiting = waitingOf(*given, *m_history, status.engineKey, waitingDays);
                }
            } catch (const QuilloryError&) {
                // A list that cannot be read has no figure; a run says why.
            }
        }
        m_interfaces.push_back(std::move(status));
    }
    return true;
}

std::vector<PushHistory::Acceptance> PushStatus::acceptancesOf(const QString& url) const
{
    // m_history stays null until a read gets past the interface file, and until then nothing is
    // found.
    if (!m_history)
        return {};
    // The URL is trimmed before the lookup, so surrounding spaces do not matter.
    return m_history->acceptancesOf(url.trimmed().toUtf8());
}

QString PushStatus::timeText(qint64 secondsSinceEpoch, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, zone).toString(Qt::ISODate);
}

QJsonObject PushStatus::toJson(const InterfaceStatus& status)
{
    // The 64-bit counts go in as double, JSON's only number type.
    QJsonObject object{
        {QStringLiteral("line"), status.line},
        {QStringLiteral("push_url"), status.pushUrl},
        {QStringLiteral("list"), status.list},
        {QStringLiteral("engine_key"), status.engineKey},
        {QStringLiteral("quota_day"), status.today.toString(Qt::ISODate)},
        {QStringLiteral("accepted_today"), double(status.acceptedToday)},
        {QStringLiteral("accepted_7_days"), double(status.acceptedLast7Days)},
        {QStringLiteral("accepted_30_days"), double(status.acceptedLast30Days)},
        {QStringLiteral("has_daily_quota"), status.hasDailyQuota},
        {QStringLiteral("remaining_quota"), optionalNumber(status.remainingQuota)},
        {QStringLiteral("waiting"), optionalNumber(status.waiting)},
    };
    // last_run is always present: either an object with the end time in the system zone, or null.
    if (status.lastRun) {
        object.insert(
            QStringLiteral("last_run"),
            QJsonObject{
                {QStringLiteral("ended_at"),
                 timeText(status.lastRun->endedAt, QTimeZone::systemTimeZone())},
                {QStringLiteral("outcome"), PushHistory::outcomeName(status.lastRun->outcome)},
                {QStringLiteral("detail"), status.lastRun->detail},
            });
    } else {
        object.insert(QStringLiteral("last_run"), QJsonValue(QJsonValue::Null));
    }
    return object;
}

QJsonObject PushStatus::toJson(const QString& url, const PushHistory::Acceptance& acceptance)
{
    // The acceptance time is given in the system time zone, with its offset.
    return QJsonObject{
        {QStringLiteral("url"), url},
        {QStringLiteral("engine_key"), acceptance.key},
        {QStringLiteral("accepted_at"),
         timeText(acceptance.acceptedAt, QTimeZone::systemTimeZone())},
    };
}
