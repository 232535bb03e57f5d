#include "push/records/PushHistory.h"

#include "push/sources/HashBuckets.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sqlite3.h>

PushHistory::PushHistory(const QString& folder, Clock clock, Access access)
    : m_connection(QStringLiteral("history-") + QUuid::createUuid().toString()),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    const QString path = QDir(folder).filePath(QString::fromLatin1(FileName));
    m_db.setDatabaseName(path);
    if (access == Access::ReadOnly) {
        if (!QFileInfo::exists(path)) {
            m_usable = true; // nothing recorded yet
            return;
        }
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    // Reads map the file rather than copy each page: a URL's search through a history of nine
    // million URLs takes about 11 ms instead of 25 (bench_status). The mapped pages are the
    // file's own and the system takes them back as it needs.
    exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
    m_usable = access == Access::ReadOnly ? exec(QStringLiteral("SELECT count(*) FROM "
                                                                "accepted_batch"))
                                          : setUp();
}

QString PushHistory::path() const
{
    return m_db.databaseName();
}

// SQLite opens any file and says what is wrong with it only when it is used: read it, and
// take the write lock once, before anything is sent.
bool PushHistory::setUp()
{
    return exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS accepted_batch ("
                               " key TEXT NOT NULL, accepted_at INTEGER NOT NULL,"
                               " hashes BLOB NOT NULL)")) &&
           exec(QStringLiteral("CREATE INDEX IF NOT EXISTS accepted_batch_key"
                               " ON accepted_batch (key, accepted_at)")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sitemap_snapshot ("
                               " line TEXT PRIMARY KEY, saved_at INTEGER NOT NULL,"
                               " urls BLOB NOT NULL)")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS run_end ("
                               " line TEXT PRIMARY KEY, ended_at INTEGER NOT NULL,"
                               " outcome TEXT NOT NULL, detail TEXT NOT NULL)")) &&
           exec(QStringLiteral("SELECT count(*) FROM accepted_batch")) &&
           exec(QStringLiteral("BEGIN IMMEDIATE")) && exec(QStringLiteral("ROLLBACK")) &&
           isWritable() &&
           // Earlier versions also kept a row per URL with its text, which nothing reads: the
           // batches hold every URL's hash too. Its pages are reused by the batches to come.
           exec(QStringLiteral("DROP TABLE IF EXISTS accepted_url"));
}

// SQLite opens a file it may not write read-only, and says so only at the first write.
bool PushHistory::isWritable()
{
    sqlite3* db = handle();
    if (db && sqlite3_db_readonly(db, "main") == 0)
        return true;
    m_error = QStringLiteral("the file cannot be written (read-only)");
    return false;
}

sqlite3* PushHistory::handle() const
{
    if (!m_db.isOpen())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

PushHistory::~PushHistory()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool PushHistory::exec(const QString& statement)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    m_error = query.lastError().text();
    return false;
}

bool PushHistory::recordAccepted(const QString& key, const std::vector<QByteArrayView>& utf8Urls)
{
    if (!m_usable)
        return false;
    const qint64 now = m_clock().toSecsSinceEpoch();
    QByteArray hashes;
    for (const QByteArrayView url : utf8Urls) {
        if (url.isEmpty())
            continue;
        const std::uint64_t hash = urlHash(url);
        hashes.append(reinterpret_cast<const char*>(&hash), sizeof hash);
    }
    if (hashes.isEmpty())
        return true;
    // One statement: the batch is recorded whole or not at all.
    QSqlQuery batch(m_db);
    batch.prepare(QStringLiteral("INSERT INTO accepted_batch VALUES (?, ?, ?)"));
    batch.addBindValue(key);
    batch.addBindValue(now);
    batch.addBindValue(hashes);
    if (batch.exec())
        return true;
    m_error = batch.lastError().text();
    return false;
}

// The URLs one per line, compressed: a 50,000-URL sitemap takes a few hundred kilobytes.
bool PushHistory::keepSnapshot(const QString& line, const UrlList& urls)
{
    if (!m_usable)
        return false;
    QByteArray text;
    for (qsizetype i = 0; i < urls.count(); ++i) {
        if (urls.isDeletion(i) || urls.utf8At(i).isEmpty())
            continue;
        text += urls.utf8At(i);
        text += '\n';
    }
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO sitemap_snapshot VALUES (?, ?, ?)"));
    query.addBindValue(line);
    query.addBindValue(m_clock().toSecsSinceEpoch());
    query.addBindValue(qCompress(text));
    if (query.exec())
        return true;
    m_error = query.lastError().text();
    return false;
}

std::optional<UrlList> PushHistory::snapshot(const QString& line) const
{
    if (!m_usable)
        return std::nullopt;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT urls FROM sitemap_snapshot WHERE line = ?"));
    query.addBindValue(line);
    if (!query.exec() || !query.next())
        return std::nullopt;
    QByteArray text = qUncompress(query.value(0).toByteArray());
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? UrlList() : UrlList::fromUtf8Text(std::move(text));
}

qint64 PushHistory::acceptedCountWithin(const QString& key, int days) const
{
    if (!m_usable || !m_db.isOpen() || days <= 0)
        return 0;
    QSqlQuery query(m_db);
    // length() of a blob is read from its header: the hashes themselves stay on disk.
    query.prepare(QStringLiteral("SELECT total(length(hashes)) FROM accepted_batch"
                                 " WHERE key = ? AND accepted_at >= ?"));
    query.addBindValue(key);
    query.addBindValue(m_clock().addDays(-days).toSecsSinceEpoch());
    if (!query.exec() || !query.next())
        return 0;
    return qint64(query.value(0).toDouble()) / qint64(sizeof(std::uint64_t));
}

// The smaller side becomes the set the other is looked up in: a list at least as long as what
// was accepted goes through a set of the history; a short list against a large history (a day's
// 100,000 URLs against 90 days of them) has its own hashes looked up as the history's batches
// stream by, and no set of millions is built.
UrlList PushHistory::withoutAcceptedWithin(const QString& key, int days, const UrlList& list) const
{
    if (acceptedCountWithin(key, days) <= list.count())
        return list.without(acceptedWithin(key, days), &urlHash);
    std::vector<std::uint64_t> hashes(std::size_t(list.count()));
    for (qsizetype i = 0; i < list.count(); ++i)
        hashes[std::size_t(i)] = urlHash(list.utf8At(i));
    const std::vector<qint64> acceptedAt = lastAcceptedWithin(key, days, hashes);
    std::vector<char> keep(acceptedAt.size());
    for (std::size_t i = 0; i < acceptedAt.size(); ++i)
        keep[i] = acceptedAt[i] == 0;
    return list.kept(keep);
}

HashBuckets PushHistory::acceptedWithin(const QString& key, int days) const
{
    if (!m_usable || days <= 0)
        return {};
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT hashes FROM accepted_batch WHERE key = ? AND accepted_at >= ?"));
    query.addBindValue(key);
    query.addBindValue(m_clock().addDays(-days).toSecsSinceEpoch());
    query.exec();
    std::vector<QByteArray> blobs;
    while (query.next())
        blobs.push_back(query.value(0).toByteArray());
    std::vector<HashBuckets::PackedRun> runs;
    for (const QByteArray& blob : blobs)
        runs.push_back(std::as_bytes(std::span(blob.constData(), std::size_t(blob.size()))));
    return HashBuckets(runs);
}

std::vector<qint64> PushHistory::lastAcceptedWithin(const QString& key, int days,
                                                    std::span<const std::uint64_t> hashes) const
{
    std::vector<qint64> times(hashes.size(), 0);
    if (!m_usable || days <= 0 || hashes.empty())
        return times;
    // The history's hashes are tested against the few wanted ones, batch by batch as they are
    // read: the wanted set's filter stays in the processor's cache and turns most of them away
    // at one look, and no set of the whole history is built. A hash wanted more than once is
    // answered at its last place, and copied to the others at the end.
    const HashBuckets wanted(std::vector<HashBuckets::PackedRun>{std::as_bytes(hashes)},
                             HashBuckets::Origin::Position, HashBuckets::Layout::Filtered);
    // Read through SQLite itself: each batch's hashes are tested where SQLite holds them,
    // without a copy into a variant.
    sqlite3* db = handle();
    sqlite3_stmt* statement = nullptr;
    if (!db || sqlite3_prepare_v2(db,
                                  "SELECT hashes, accepted_at FROM accepted_batch WHERE key = ? "
                                  "AND accepted_at >= ?",
                                  -1, &statement, nullptr) != SQLITE_OK)
        return times;
    const QByteArray keyText = key.toUtf8();
    sqlite3_bind_text(statement, 1, keyText.constData(), int(keyText.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, m_clock().addDays(-days).toSecsSinceEpoch());
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        const auto count = std::size_t(sqlite3_column_bytes(statement, 0)) / sizeof(std::uint64_t);
        const qint64 acceptedAt = sqlite3_column_int64(statement, 1);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t hash;
            std::memcpy(&hash, blob + i * sizeof(hash), sizeof(hash));
            const std::ptrdiff_t position = wanted.lastOriginOf(hash);
            if (position >= 0)
                times[std::size_t(position)] = std::max(times[std::size_t(position)], acceptedAt);
        }
    }
    sqlite3_finalize(statement);
    for (std::size_t i = 0; i < hashes.size(); ++i)
        times[i] = times[std::size_t(wanted.lastOriginOf(hashes[i]))];
    return times;
}

bool PushHistory::forgetOlderThan(int days)
{
    if (!m_usable)
        return false;
    QSqlQuery batches(m_db);
    batches.prepare(QStringLiteral("DELETE FROM accepted_batch WHERE accepted_at < ?"));
    batches.addBindValue(m_clock().addDays(-days).toSecsSinceEpoch());
    if (batches.exec())
        return true;
    m_error = batches.lastError().text();
    return false;
}

QString PushHistory::outcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Accepted:
        return QStringLiteral("accepted");
    case RunOutcome::OverQuota:
        return QStringLiteral("over-quota");
    case RunOutcome::Misconfigured:
        return QStringLiteral("misconfigured");
    case RunOutcome::Failed:
        return QStringLiteral("failed");
    case RunOutcome::Interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

bool PushHistory::recordRunEnd(const QString& line, RunOutcome outcome, const QString& detail)
{
    if (!m_usable || !m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO run_end VALUES (?, ?, ?, ?)"));
    query.addBindValue(line);
    query.addBindValue(m_clock().toSecsSinceEpoch());
    query.addBindValue(outcomeName(outcome));
    // A null text would be bound as NULL, which the column refuses.
    query.addBindValue(detail.isNull() ? QStringLiteral("") : detail);
    if (query.exec())
        return true;
    m_error = query.lastError().text();
    return false;
}

std::optional<PushHistory::RunEnd> PushHistory::lastRunEnd(const QString& line) const
{
    if (!m_usable || !m_db.isOpen())
        return std::nullopt;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT ended_at, outcome, detail FROM run_end WHERE line = ?"));
    query.addBindValue(line);
    // A history of an earlier version has no such table: no run end is known.
    if (!query.exec() || !query.next())
        return std::nullopt;
    const QString name = query.value(1).toString();
    for (const RunOutcome outcome :
         {RunOutcome::Accepted, RunOutcome::OverQuota, RunOutcome::Misconfigured,
          RunOutcome::Failed, RunOutcome::Interrupted}) {
        if (outcomeName(outcome) == name)
            return RunEnd{query.value(0).toLongLong(), outcome, query.value(2).toString()};
    }
    return std::nullopt;
}

std::vector<PushHistory::AcceptedBatch> PushHistory::acceptedBatches(const QString& key,
                                                                     qint64 since) const
{
    std::vector<AcceptedBatch> batches;
    if (!m_usable || !m_db.isOpen())
        return batches;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // length() of a blob is read from its header: the hashes themselves stay on disk.
    query.prepare(QStringLiteral("SELECT accepted_at, length(hashes) FROM accepted_batch"
                                 " WHERE key = ? AND accepted_at >= ? ORDER BY accepted_at"));
    query.addBindValue(key);
    query.addBindValue(since);
    query.exec();
    while (query.next())
        batches.push_back({query.value(0).toLongLong(),
                           query.value(1).toLongLong() / qint64(sizeof(std::uint64_t))});
    return batches;
}

std::vector<PushHistory::Acceptance> PushHistory::acceptancesOf(QByteArrayView utf8Url) const
{
    std::vector<Acceptance> found;
    sqlite3* db = m_usable ? handle() : nullptr;
    sqlite3_stmt* statement = nullptr;
    if (!db || utf8Url.isEmpty() ||
        sqlite3_prepare_v2(db, "SELECT key, accepted_at, hashes FROM accepted_batch", -1,
                           &statement, nullptr) != SQLITE_OK)
        return found;
    // Each batch's hashes are looked at where SQLite holds them; only the URL's own is wanted.
    const std::uint64_t wanted = urlHash(utf8Url);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 2));
        const auto count = std::size_t(sqlite3_column_bytes(statement, 2)) / sizeof(wanted);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t hash;
            std::memcpy(&hash, blob + i * sizeof(hash), sizeof(hash));
            if (hash != wanted)
                continue;
            const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            found.push_back({QString::fromUtf8(key, sqlite3_column_bytes(statement, 0)),
                             sqlite3_column_int64(statement, 1)});
            break;
        }
    }
    sqlite3_finalize(statement);
    std::sort(found.begin(), found.end(),
              [](const Acceptance& a, const Acceptance& b) { return a.acceptedAt > b.acceptedAt; });
    return found;
}
