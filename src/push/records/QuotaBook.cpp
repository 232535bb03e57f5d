#include "push/records/QuotaBook.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

QuotaBook::QuotaBook(const QString& folder, Clock clock)
    : m_path(QDir(folder).filePath(QString::fromLatin1(FileName))),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    load();
}

QDate QuotaBook::dayIn(const QTimeZone& zone) const
{
    return m_clock().toUTC().toTimeZone(zone).date();
}

qint64 QuotaBook::limit(const QString& key, const QTimeZone& zone)
{
    load();
    const Entry entry = m_entries.value(key);
    return entry.day == dayIn(zone) ? entry.remain : -1;
}

bool QuotaBook::learned(const QString& key, qint64 remain, const QTimeZone& zone)
{
    return update(key, std::max<qint64>(remain, 0), zone);
}

bool QuotaBook::refusedForQuota(const QString& key, qint64 triedSize, const QTimeZone& zone)
{
    return update(key, triedSize > 1 ? triedSize / 2 : 0, zone);
}

bool QuotaBook::update(const QString& key, qint64 remain, const QTimeZone& zone)
{
    load(); // what another push of this folder learned meanwhile stays
    m_entries.insert(key, Entry{dayIn(zone), remain});
    return save();
}

// Files of earlier versions hold one day for every interface: {"day": …, "remain": {…}}. Now
// each interface has its own: {"days": {key: day}, "remain": {key: remain}}.
void QuotaBook::load()
{
    m_error.clear();
    m_entries.clear();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.read(MaxFileBytes)).object();
    const QDate commonDay =
        QDate::fromString(root.value(QStringLiteral("day")).toString(), Qt::ISODate);
    const QJsonObject days = root.value(QStringLiteral("days")).toObject();
    const QJsonObject remain = root.value(QStringLiteral("remain")).toObject();
    for (auto it = remain.begin(); it != remain.end(); ++it) {
        // Only whole numbers a quota can be; anything else is not known.
        const double value = it.value().toDouble(-1);
        if (value < 0 || value > double(MaxRemain) || value != std::floor(value))
            continue;
        const QJsonValue day = days.value(it.key());
        const QDate date =
            day.isString() ? QDate::fromString(day.toString(), Qt::ISODate) : commonDay;
        if (date.isValid())
            m_entries.insert(it.key(), Entry{date, qint64(value)});
    }
}

bool QuotaBook::save()
{
    // A day that ended everywhere is of no use any more.
    const QDate oldest = m_clock().toUTC().date().addDays(-1);
    QJsonObject days;
    QJsonObject remain;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it.value().day < oldest)
            continue;
        days.insert(it.key(), it.value().day.toString(Qt::ISODate));
        remain.insert(it.key(), double(it.value().remain));
    }
    QJsonObject root;
    root.insert(QStringLiteral("days"), days);
    root.insert(QStringLiteral("remain"), remain);
    const QByteArray bytes = QJsonDocument(root).toJson();
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        m_error.clear();
        return true;
    }
    m_error = file.errorString();
    file.cancelWriting(); // the file as it was stays
    return false;
}
