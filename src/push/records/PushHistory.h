#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class HashBuckets;
class UrlList;
struct sqlite3;

// Every URL the engine accepted, per site and interface type, with the time, in an SQLite
// database beside the lists. Each accepted batch is one row, so a killed process leaves every
// batch either recorded whole or not at all.
//
// A batch keeps the 64-bit hashes of its URLs in one blob, not their text: reading a million of
// them back to filter a list takes a few hundred blobs, not a million rows, and each URL takes
// about 8 bytes of the file. (Two URLs with the same 64-bit hash would both count as accepted;
// among millions that is vanishingly rare.)
class PushHistory
{
public:
    static constexpr const char* FileName = "quillory-history.sqlite";
    static constexpr int DefaultKeptDays = 90;
    using Clock = std::function<QDateTime()>;

    enum class Access
    {
        ReadWrite, // created when absent
        ReadOnly,  // for looking only: an absent history is an empty one, and none is created
    };
    explicit PushHistory(const QString& folder, Clock clock = {},
                         Access access = Access::ReadWrite);
    ~PushHistory();

    // Opened, read and found writable; when not, errorText() says why. A file that is not a
    // history is left as it is.
    bool isUsable() const { return m_usable; }
    QString errorText() const { return m_error; }
    QString path() const;

    // key: the engine's name for the interface line (PushEngine::key). Empty URLs are not recorded.
    bool recordAccepted(const QString& key, const std::vector<QByteArrayView>& utf8Urls);
    // How many URLs were accepted for key within the last `days` days (each time counted).
    qint64 acceptedCountWithin(const QString& key, int days) const;
    // The list without the URLs accepted for key within the last `days` days, in its order.
    UrlList withoutAcceptedWithin(const QString& key, int days, const UrlList& list) const;
    // The hashes of the URLs accepted for key within the last `days` days.
    HashBuckets acceptedWithin(const QString& key, int days) const;
    // For each of the given URL hashes, when it was last accepted for key within the last
    // `days` days (seconds since the epoch), or 0.
    std::vector<qint64> lastAcceptedWithin(const QString& key, int days,
                                           std::span<const std::uint64_t> hashes) const;
    // The URLs a line's sitemap gave when its list last went through, to find the pages gone
    // since; `line` names the line without its secrets. Deletions of the list are not kept.
    bool keepSnapshot(const QString& line, const UrlList& urls);
    std::optional<UrlList> snapshot(const QString& line) const; // nullopt: none kept yet

    // Forgets what was accepted more than `days` days ago; false when it could not.
    bool forgetOlderThan(int days);

    // How a list's run ended, the last one kept per interface line (`line` names it without
    // its secrets), for the statistics.
    enum class RunOutcome
    {
        Accepted,      // the list went through
        OverQuota,     // the engine's daily quota ran out
        Misconfigured, // the engine refused the line (detail: its word)
        Failed,        // network or engine failures (detail: the last)
        Interrupted,   // the run was ended before the list was
    };
    struct RunEnd
    {
        qint64 endedAt = 0; // seconds since the epoch
        RunOutcome outcome = RunOutcome::Accepted;
        QString detail;
    };
    static QString outcomeName(RunOutcome outcome); // "accepted", "over-quota", …
    bool recordRunEnd(const QString& line, RunOutcome outcome, const QString& detail = {});
    std::optional<RunEnd> lastRunEnd(const QString& line) const;

    // The batches accepted for key from `since` on (seconds since the epoch), oldest first.
    struct AcceptedBatch
    {
        qint64 acceptedAt = 0;
        qint64 urls = 0;
    };
    std::vector<AcceptedBatch> acceptedBatches(const QString& key, qint64 since) const;
    // Each time a URL was accepted, for any key, newest first.
    struct Acceptance
    {
        QString key;
        qint64 acceptedAt = 0;
    };
    std::vector<Acceptance> acceptancesOf(QByteArrayView utf8Url) const;

private:
    bool exec(const QString& statement);
    bool setUp();
    bool isWritable();
    sqlite3* handle() const;

    QString m_connection;
    QSqlDatabase m_db;
    Clock m_clock;
    QString m_error;
    bool m_usable = false;
};
