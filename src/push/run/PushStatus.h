#pragma once

#include "push/records/PushHistory.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

// What was pushed, per interface line: read from the interface file, the push history and the
// quota book of a data folder, without changing any of them and without the network. The
// statistics tab and `quillory-push status` show it.
//
// Days are each engine's own (its quota day: Beijing, UTC, Pacific time…); "today" is the day
// that ends at its next midnight, "7 days" today and the six before.
struct InterfaceStatus
{
    int line = 0;        // from 1, as `-i` counts them
    QString pushUrl;     // its secrets hidden
    QString list;        // the list file or sitemap, as the interface file names it
    QString engineKey;   // the history's and the quota book's name (PushEngine::key)
    QTimeZone quotaZone; // where the engine's day ends
    QDate today;         // the engine's today
    qint64 acceptedToday = 0;
    qint64 acceptedLast7Days = 0;
    qint64 acceptedLast30Days = 0;
    bool hasDailyQuota = false;
    std::optional<qint64> remainingQuota; // as far as known today
    std::optional<qint64> dailyQuota;     // today's accepted and remaining together, when known
    std::optional<PushHistory::RunEnd> lastRun;
    // URLs of the list not accepted within the skip days: nullopt when the list cannot be
    // counted without the network (a sitemap never read through yet) or cannot be read.
    std::optional<qint64> waiting;
    // Accepted per day, the oldest first, the last one today.
    std::vector<qint64> acceptedPerDay;

    QDate dayOf(std::size_t index) const
    {
        return today.addDays(qint64(index) - qint64(acceptedPerDay.size()) + 1);
    }
};

class PushStatus
{
public:
    using Clock = std::function<QDateTime()>; // now, in UTC

    struct Options
    {
        // Waiting: not accepted within these days; 0: not accepted as far as the history knows.
        int skipAcceptedDays = 0;
        int days = 30;            // per-day figures, 7 and 30 always counted (at least 30)
        bool countWaiting = true; // reads every list (the slowest part)
    };

    // appDir: the data folder, with its trailing separator; interfaceFile: the operator's own
    // interface file, empty for the folder's.
    explicit PushStatus(const QString& appDir, const QString& interfaceFile = {}, Clock clock = {});
    ~PushStatus();

    // The lines as a run reads them (it stops at a malformed line); false when the interface
    // file cannot be read, the history or the quota file not used (errorText says why).
    bool read(const Options& options);
    const std::vector<InterfaceStatus>& interfaces() const { return m_interfaces; }
    QString errorText() const { return m_error; }
    bool interfaceFileFailed() const { return m_interfaceFileFailed; } // else a local file

    QString interfaceFilePath() const { return m_interfaceFile; }

    // Each time the URL was accepted, newest first, and for which lines (their keys).
    std::vector<PushHistory::Acceptance> acceptancesOf(const QString& url) const;

    // The documented JSON forms (`quillory-push status --json`, `history --json`).
    static QJsonObject toJson(const InterfaceStatus& status);
    static QJsonObject toJson(const QString& url, const PushHistory::Acceptance& acceptance);
    // ISO 8601 with the zone's offset.
    static QString timeText(qint64 secondsSinceEpoch, const QTimeZone& zone);

private:
    QString m_appDir;
    QString m_interfaceFile;
    Clock m_clock;
    std::unique_ptr<PushHistory> m_history;
    std::vector<InterfaceStatus> m_interfaces;
    QString m_error;
    bool m_interfaceFileFailed = false;
};
