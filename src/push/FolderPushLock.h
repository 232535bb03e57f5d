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
    bool isLocked() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};
