#include "push/FolderPushLock.h"

#include <QDir>

FolderPushLock::FolderPushLock(const QString& folder)
    : m_lock(QDir(folder).filePath(QString::fromLatin1(FileName)))
{
    m_lock.setStaleLockTime(0); // only a dead owner makes it stale
}

bool FolderPushLock::tryLock()
{
    return m_lock.isLocked() || m_lock.tryLock(0);
}
