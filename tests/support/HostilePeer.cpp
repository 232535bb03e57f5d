/*
 * Test TCP server that answers every HTTP request with one scripted response: a head, then a
 * repeated block up to a byte count or without end. Each accepted socket gets a Connection state
 * that its signal handlers share. Once a request's headers arrive, the peer either streams chunks
 * as fast as the socket drains, with bytesWritten driving fill, or trickles a few bytes per timer
 * tick. It counts requests, open connections and bytes sent, and can leave a request body unread
 * behind a one-byte read buffer.
 */
#include "support/HostilePeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The most queued in one go when sending fast; fill tops up only while less than this is waiting.
constexpr qint64 FastChunk = 64 * 1024;

} // namespace

struct HostilePeer::Connection
{
    QTcpSocket* socket = nullptr;
    QByteArray request;
    bool answering = false;
    // Response bytes already sent, counting the head once and then the repeat block over and over.
    qint64 position = 0; // in head + repeat, repeat, …
    QTimer* ticker = nullptr;
};

HostilePeer::HostilePeer(QObject* parent) : QObject(parent) {}

HostilePeer::~HostilePeer() = default;

bool HostilePeer::listen(const QHostAddress& address)
{
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HostilePeer::accept);
    return m_server->listen(address);
}

QUrl HostilePeer::url(const QString& pathAndQuery) const
{
    QString host = m_server->serverAddress().toString();
    if (m_server->serverAddress().protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    return QUrl(
        QStringLiteral("http://%1:%2%3").arg(host).arg(m_server->serverPort()).arg(pathAndQuery));
}

HostilePeer::Script HostilePeer::endlessBody(const QByteArray& head, qint64 size)
{
    Script script;
    script.head = head;
    script.repeat = QByteArray(4096, 'x');
    // A negative size makes the body endless, because sendMore treats a repeatBytes below zero as
    // no end.
    script.repeatBytes = size;
    return script;
}

HostilePeer::Script HostilePeer::trickling(const QByteArray& head, const QByteArray& repeat,
                                           int everyMs, int bytesPerTick)
{
    Script script;
    script.head = head;
    script.repeat = repeat;
    script.everyMs = everyMs;
    script.bytesPerTick = bytesPerTick;
    return script;
}

void HostilePeer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Shared ownership keeps the state alive as long as any of the three lambdas below holds
        // it, well past this loop.
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        ++m_openConnections;
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection] { onReadyRead(*connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] {
            // In fast mode each drained write triggers the next chunk; with a ticker, the timer
            // alone paces the answer.
            if (connection->answering && m_script.everyMs == 0)
                fill(*connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, connection] {
            --m_openConnections;
            if (connection->ticker)
                connection->ticker->stop();
            connection->answering = false;
            socket->deleteLater();
        });
        // Data that arrived before readyRead was connected would otherwise wait for the next
        // signal.
        if (socket->bytesAvailable() > 0)
            onReadyRead(*connection);
    }
}

void HostilePeer::onReadyRead(Connection& connection)
{
    // Leaving the bytes unread lets the buffers fill, which stalls a client that is sending a
    // large body.
    if (connection.answering && !m_script.readsBody)
        return; // left in the connection
    const QByteArray bytes = connection.socket->readAll();
    if (connection.answering)
        return; // the rest of a body: read and forgotten
    connection.request += bytes;
    // Only the part up to the blank line ending the headers is parsed, so the request count and
    // m_lastRequest cover headers only.
    const qsizetype end = connection.request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    ++m_requests;
    m_lastRequest = connection.request.left(end);
    connection.answering = true;
    // What came after the headers stays in the socket's buffer, which takes no more.
    if (!m_script.readsBody)
        connection.socket->setReadBufferSize(1);
    if (m_script.everyMs > 0) {
        connection.ticker = new QTimer(connection.socket);
        connect(connection.ticker, &QTimer::timeout, this,
                [this, &connection] { sendMore(connection, m_script.bytesPerTick); });
        connection.ticker->start(m_script.everyMs);
        // The first piece is sent at once rather than after the first interval.
        sendMore(connection, m_script.bytesPerTick);
    } else {
        fill(connection);
    }
}

// Keeps no more than a chunk waiting in the socket: the peer's own memory stays flat.
void HostilePeer::fill(Connection& connection)
{
    if (connection.socket->bytesToWrite() < FastChunk)
        sendMore(connection, FastChunk);
}

void HostilePeer::sendMore(Connection& connection, qint64 bytes)
{
    QTcpSocket& socket = *connection.socket;
    // A write after the answer has ended or the socket has dropped is ignored, which also covers a
    // tick that fires after the disconnect.
    if (!connection.answering || socket.state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 headSize = m_script.head.size();
    const qint64 repeatSize = m_script.repeat.size();
    // An empty repeat block means only the head is sent. Otherwise, with a 100-byte head and
    // repeatBytes 8192, the end is 8292.
    const qint64 end = m_script.repeat.isEmpty()  ? headSize
                       : m_script.repeatBytes < 0 ? std::numeric_limits<qint64>::max()
                                                  : headSize + m_script.repeatBytes;
    QByteArray out;
    while (out.size() < bytes && connection.position < end) {
        const qint64 at = connection.position;
        qint64 take = 0;
        if (at < headSize) {
            take = std::min({headSize - at, bytes - out.size(), end - at});
            out.append(m_script.head.constData() + at, take);
        } else {
            // The modulo places the position within the repeat block: with a 100-byte head and a
            // 4096-byte repeat, position 4300 reads from offset 4200 % 4096 = 104.
            const qint64 offset = (at - headSize) % repeatSize;
            take = std::min({repeatSize - offset, bytes - out.size(), end - at});
            out.append(m_script.repeat.constData() + offset, take);
        }
        connection.position += take;
    }
    m_bytesSent += socket.write(out);
    // Reaching the end closes the connection from this side, which is how the response ends.
    if (connection.position >= end) {
        connection.answering = false;
        if (connection.ticker)
            connection.ticker->stop();
        socket.disconnectFromHost();
    }
}
