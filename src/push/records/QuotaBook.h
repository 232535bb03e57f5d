#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <functional>

// What the engines told us of each interface's remaining daily quota, kept in a file beside
// the lists until that engine's day changes (each engine's day ends at midnight where it says:
// Beijing, UTC, Pacific time…), so that a batch is never larger than what remains.
//
// An interface is known by its engine's key (a site and a type, say). Unknown
// quota: batches as usual. Known: at most what remains; none left: nothing is sent. A batch
// refused whole for quota halves the size tried, down to one URL; one URL refused means none
// is left. From 2000 that is at most 11 refused requests, and a site with 10 a day gets them
// after 8.
//
// The window and quillory-push may use one folder one after the other: every change is made
// to the file as it is now (read again, changed, written), never to an old copy in memory.
class QuotaBook
{
public:
    static constexpr const char* FileName = "quillory-quota.json";
    static constexpr qint64 MaxRemain = 1'000'000'000'000; // more than any engine gives a day
    static constexpr qint64 MaxFileBytes = 1 << 20;
    using Clock = std::function<QDateTime()>; // now, in UTC

    explicit QuotaBook(const QString& folder, Clock clock = {});

    // Beijing's time (UTC+8, no daylight saving): the day of the engines that say nothing else.
    static QTimeZone beijing() { return QTimeZone(8 * 3600); }
    // Today where the engine's day is counted.
    QDate dayIn(const QTimeZone& zone) const;

    // The file could be read (or there is none yet); errorText() says why not.
    bool isUsable() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    QString path() const { return m_path; }

    // The most URLs the next batch may carry today in the zone: -1 unknown, 0 none left.
    qint64 limit(const QString& key, const QTimeZone& zone = beijing());
    // These keep what they learn in the file; false when it could not be written (the file
    // as it was stays; errorText() says why).
    bool learned(const QString& key, qint64 remain, const QTimeZone& zone = beijing());
    bool refusedForQuota(const QString& key, qint64 triedSize, const QTimeZone& zone = beijing());

private:
    struct Entry
    {
        QDate day; // the engine's day it was learned on
        qint64 remain = -1;
    };
    void load();
    bool update(const QString& key, qint64 remain, const QTimeZone& zone);
    bool save();

    QString m_path;
    Clock m_clock;
    QHash<QString, Entry> m_entries;
    QString m_error;
};
