#include "push/run/FolderPushLock.h"

#include <QDir>
#include <QTemporaryFile>

FolderPushLock::FolderPushLock(const QString& folder)
    : m_folder(folder), m_path(QDir(folder).filePath(QString::fromLatin1(FileName))), m_lock(m_path)
{
    m_lock.setStaleLockTime(0); // only a dead owner makes it stale
}

bool FolderPushLock::tryLock()
{
    return m_lock.isLocked() || m_lock.tryLock(0);
}

// QLockFile keeps the system's error to itself: a file made and written the same way tells it.
QString FolderPushLock::failureReason() const
{
    QTemporaryFile probe(QDir(m_folder).filePath(QStringLiteral(".quillory-probe-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    if (probe.write(QByteArray(256, 'x')) != 256 || !probe.flush())
        return probe.errorString();
    if (m_lock.error() == QLockFile::PermissionError)
        return QStringLiteral("Permission denied");
    return QStringLiteral("the lock file could not be written");
}
