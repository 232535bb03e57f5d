#include "core/MultInst.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "quillory.instance", QtWarningMsg)

namespace {

constexpr qsizetype MaxSocketPathBytes = 107; // sun_path holds 108 bytes with the final NUL

QString socketName()
{
    // "{2BE6D96E-…}" gives "2BE6D96E.socket": short, and still named after the instance.
    return QString::fromLatin1(MultInst::InstanceName).mid(1, 8) + QStringLiteral(".socket");
}

QString userRuntimeDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir::isAbsolutePath(dir) ? dir : MultInst::fallbackDir();
}

} // namespace

MultInst::MultInst(const QString& runtimeDir, QObject* parent)
    : QObject(parent), m_runtimeDir(runtimeDir.isEmpty() ? userRuntimeDir() : runtimeDir)
{
}

QString MultInst::fallbackDir()
{
    const QString dir =
        QDir::tempPath() + QStringLiteral("/quillory-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    // Only a real folder of this user that nobody else can write will do.
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & 0077) != 0) {
        qCWarning(lcInstance) << "cannot use" << dir << "for the instance lock";
        return {};
    }
    return dir;
}

MultInst::~MultInst()
{
    release();
}

void MultInst::release()
{
    m_server.close();
    if (m_lock)
        m_lock->unlock();
}

QString MultInst::lockPath() const
{
    return QDir(m_runtimeDir).filePath(QString::fromLatin1(InstanceName) + u".lock");
}

QString MultInst::serverPath() const
{
    const QString path = QDir(m_runtimeDir).filePath(socketName());
    if (QFile::encodeName(path).size() <= MaxSocketPathBytes)
        return path;
    const QString fallback = fallbackDir();
    return fallback.isEmpty() ? path : QDir(fallback).filePath(socketName());
}

QByteArray MultInst::encodeMessage(int code, quint64 handle)
{
    return QByteArray::number(code) + ' ' + QByteArray::number(handle) + '\n';
}

bool MultInst::decodeMessage(QByteArrayView line, int* code, quint64* handle)
{
    const QList<QByteArray> parts = line.trimmed().toByteArray().split(' ');
    if (parts.size() != 2)
        return false;
    bool codeOk = false;
    bool handleOk = false;
    *code = parts.at(0).toInt(&codeOk);
    *handle = parts.at(1).toULongLong(&handleOk);
    return codeOk && handleOk;
}

MultInst::Role MultInst::start(int replyWaitMs)
{
    if (m_runtimeDir.isEmpty()) {
        qCWarning(lcInstance) << "no folder for the instance lock - running anyway";
        return Role::First;
    }
    QDir().mkpath(m_runtimeDir);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes a lock stale; a long-running instance keeps it.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qCWarning(lcInstance) << "cannot use the instance lock" << lockPath() << "- running anyway";
        m_lock.reset();
        return Role::First;
    }
    if (!lockOwnerIsVerifiable()) {
        // Empty or unreadable (a crash while it was written), or written on another machine:
        // only an answer on the socket proves an owner.
        const Role role = askRunningInstance(std::min(replyWaitMs, UnverifiableLockGraceMs));
        return role == Role::Unanswered ? takeOverUnansweredLock(replyWaitMs) : role;
    }
    m_lock.reset();
    return askRunningInstance(replyWaitMs);
}

bool MultInst::lockOwnerIsVerifiable() const
{
    qint64 pid = 0;
    QString hostName;
    QString appName;
    return m_lock->getLockInfo(&pid, &hostName, &appName) && pid > 0 &&
           hostName == QSysInfo::machineHostName();
}

MultInst::Role MultInst::takeOverUnansweredLock(int replyWaitMs)
{
    qCInfo(lcInstance) << "nothing answers for the lock" << lockPath() << "- taking it over";
    m_lock->removeStaleLockFile();
    if (m_lock->tryLock(0)) {
        listen();
        return Role::First;
    }
    // Another start took it over just now (several started at once): that one is the first
    // instance, and answers as soon as it listens.
    m_lock.reset();
    qCInfo(lcInstance) << "another start took the lock over - asking it";
    return askRunningInstance(replyWaitMs);
}

bool MultInst::listen()
{
    QLocalServer::removeServer(serverPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &MultInst::answerQueries);
    if (!m_server.listen(serverPath())) {
        qCWarning(lcInstance) << "cannot listen for later starts:" << m_server.errorString();
        return false;
    }
    return true;
}

void MultInst::answerQueries()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                int code = 0;
                quint64 handle = 0;
                if (!decodeMessage(socket->readLine(), &code, &handle) || code != InstanceQuery)
                    continue;
                qCInfo(lcInstance) << "a later start asked for the window; bringing it forward";
                emit activationRequested();
                socket->write(encodeMessage(InstanceReply, m_replyWindow));
                socket->flush();
            }
        });
    }
}

// Runs before this start has a window, timers or an event loop: the socket's own blocking
// waits, bounded by the deadline, hold nothing up and let nothing run in between.
MultInst::Role MultInst::askRunningInstance(int replyWaitMs)
{
    const QDeadlineTimer deadline(replyWaitMs);
    QLocalSocket socket;
    // The first instance takes the lock just before it listens: retry until it does.
    while (!deadline.hasExpired()) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        socket.abort();
        QThread::msleep(50);
    }
    if (socket.state() != QLocalSocket::ConnectedState) {
        qCInfo(lcInstance) << "nothing answers on" << serverPath();
        return Role::Unanswered;
    }
    socket.write(encodeMessage(InstanceQuery, quint64(QCoreApplication::applicationPid())));
    socket.flush();
    while (!deadline.hasExpired()) {
        if (!socket.canReadLine() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (socket.canReadLine()) {
            int code = 0;
            quint64 handle = 0;
            if (decodeMessage(socket.readLine(), &code, &handle) && code == InstanceReply &&
                handle != 0)
                return Role::Later;
        }
    }
    return Role::Unanswered;
}
