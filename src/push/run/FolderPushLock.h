#pragma once

#include <QLockFile>
#include <QString>

// Only one push at a time per folder of interface and list files: the window and every
// command-line run take this lock before they send anything. A dead owner's lock is stale.
class FolderPushLock
{
public:
    static constexpr const char* FileName = ".quillory-push.lock";

    explicit FolderPushLock(const QString& folder);

    bool tryLock();
    void unlock() { m_lock.unlock(); }
    bool isLocked() const { return m_lock.isLocked(); }
    // After a failed tryLock: another push holds the lock (not a fault of the folder).
    bool isHeldElsewhere() const { return m_lock.error() == QLockFile::LockFailedError; }
    // After a failed tryLock that is not isHeldElsewhere(): the system's word for why the
    // folder takes no lock file (no permission, no space, read-only).
    QString failureReason() const;
    QString path() const { return m_path; }

private:
    QString m_folder;
    QString m_path;
    QLockFile m_lock;
};
