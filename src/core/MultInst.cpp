#include "core/MultInst.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "quillory.instance", QtWarningMsg)

MultInst::MultInst(const QString& runtimeDir, QObject* parent)
    : QObject(parent),
      m_runtimeDir(runtimeDir.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                       : runtimeDir)
{
}

MultInst::~MultInst()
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
    return QDir(m_runtimeDir).filePath(QString::fromLatin1(InstanceName) + u".socket");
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
    m_lock.reset();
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
    if (socket.state() != QLocalSocket::ConnectedState)
        return Role::Unanswered;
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
