#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

// Keeps one running instance per user.
//
// A per-user lock named after InstanceName decides who is first. The first instance listens on
// an owner-only local socket; a later start sends it a query (code 2 with its reply address)
// and waits for the reply (code 1 with the first instance's window). The first instance brings
// its window forward when it gets a query.
class MultInst : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* InstanceName = "{2BE6D96E-827F-4BF9-B33E-8740812CDE13}";
    static constexpr int InstanceReply = 1;
    static constexpr int InstanceQuery = 2;
    static constexpr int DefaultReplyWaitMs = 5000;
    // How long a lock whose owner cannot be told is given to start answering.
    static constexpr int UnverifiableLockGraceMs = 1000;

    enum class Role
    {
        First,      // this process runs the program
        Later,      // the running instance answered and was brought forward
        Unanswered, // an instance holds the lock but gave no reply in time
    };

    // runtimeDir: where the lock and the socket live; empty for the user's runtime folder, or
    // a per-user folder under the temporary folder when there is none.
    explicit MultInst(const QString& runtimeDir = {}, QObject* parent = nullptr);
    ~MultInst() override;

    Role start(int replyWaitMs = DefaultReplyWaitMs);
    // Stops answering and lets go of the lock; the next start is a first instance.
    void release();

    // The window handle a reply carries; 0 until the window exists (a reply with 0 has no effect).
    void setReplyWindow(quint64 windowId) { m_replyWindow = windowId; }

    QString lockPath() const;
    // Short enough for a local socket address (108 bytes); in the per-user temporary folder
    // when the runtime folder's path is too long.
    QString serverPath() const;
    // An owner-only folder of this user under the temporary folder.
    static QString fallbackDir();

    // One message of the exchange: "<code> <handle>\n".
    static QByteArray encodeMessage(int code, quint64 handle);
    static bool decodeMessage(QByteArrayView line, int* code, quint64* handle);

signals:
    // A later start asked for the running window: restore it if minimised, else raise it.
    void activationRequested();

private:
    bool listen();
    void answerQueries();
    Role askRunningInstance(int replyWaitMs);
    // A lock that names no process of this machine cannot be told stale by its owner.
    bool lockOwnerIsVerifiable() const;
    Role takeOverUnansweredLock(int replyWaitMs);

    QString m_runtimeDir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    quint64 m_replyWindow = 0;
};
