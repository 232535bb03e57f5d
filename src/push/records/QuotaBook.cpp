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

QDate QuotaBook::engineDay() const
{
    return m_clock().toUTC().addSecs(8 * 3600).date();
}

qint64 QuotaBook::limit(const QString& key)
{
    load();
    return m_remain.value(key, -1);
}

QHash<QString, qint64> QuotaBook::remainingToday()
{
    load();
    return m_remain;
}

bool QuotaBook::learned(const QString& key, qint64 remain)
{
    update(key, std::max<qint64>(remain, 0));
    return save();
}

bool QuotaBook::refusedForQuota(const QString& key, qint64 triedSize)
{
    update(key, triedSize > 1 ? triedSize / 2 : 0);
    return save();
}

void QuotaBook::update(const QString& key, qint64 remain)
{
    load(); // what another push of this folder learned meanwhile stays
    m_remain.insert(key, remain);
}

void QuotaBook::forgetOtherDays()
{
    const QDate today = engineDay();
    if (m_day != today) {
        m_day = today;
        m_remain.clear();
    }
}

void QuotaBook::load()
{
    m_error.clear();
    m_day = QDate();
    m_remain.clear();
    QFile file(m_path);
    if (!file.exists()) {
        forgetOtherDays();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        forgetOtherDays();
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.read(MaxFileBytes)).object();
    m_day = QDate::fromString(root.value(QStringLiteral("day")).toString(), Qt::ISODate);
    const QJsonObject remain = root.value(QStringLiteral("remain")).toObject();
    for (auto it = remain.begin(); it != remain.end(); ++it) {
        // Only whole numbers a quota can be; anything else is not known.
        const double value = it.value().toDouble(-1);
        if (value >= 0 && value <= double(MaxRemain) && value == std::floor(value))
            m_remain.insert(it.key(), qint64(value));
    }
    forgetOtherDays();
}

bool QuotaBook::save()
{
    QJsonObject remain;
    for (auto it = m_remain.begin(); it != m_remain.end(); ++it)
        remain.insert(it.key(), double(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("day"), m_day.toString(Qt::ISODate));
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
