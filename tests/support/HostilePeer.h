#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A local HTTP server that answers every request with a stream of bytes of its choosing: a
// start, then a pattern repeated for ever (or up to a length), at a slow pace or as fast as the
// client reads. It plays peers that never finish, never stop or do not speak HTTP properly.
class HostilePeer : public QObject
{
    Q_OBJECT
public:
    struct Script
    {
        QByteArray head;         // sent first
        QByteArray repeat;       // then this, again and again; none: the connection closes
        qint64 repeatBytes = -1; // after this many bytes of repetition, close; -1: never
        int everyMs = 0;         // 0: as fast as the client takes it; else a tick of bytesPerTick
        int bytesPerTick = 1;
        // false: once a request's headers are in, nothing more of it is read (a body sent
        // after them fills the connection's buffers and stays there).
        bool readsBody = true;
    };

    explicit HostilePeer(QObject* parent = nullptr);
    ~HostilePeer() override;

    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    void setScript(const Script& script) { m_script = script; }
    QUrl url(const QString& pathAndQuery = QStringLiteral("/urls")) const;

    int requests() const { return m_requests; }
    QByteArray lastRequest() const { return m_lastRequest; } // its request line and headers
    qint64 bytesSent() const { return m_bytesSent; } // handed to the system, all connections
    int openConnections() const { return m_openConnections; } // not yet closed by the client

    // A response with the given head and a body of `size` bytes of 'x', sent at full speed.
    static Script endlessBody(const QByteArray& head, qint64 size = -1);
    // The head, then `repeat` for ever, bytesPerTick bytes every everyMs milliseconds.
    static Script trickling(const QByteArray& head, const QByteArray& repeat, int everyMs,
                            int bytesPerTick = 1);

private:
    struct Connection;
    void accept();
    void onReadyRead(Connection& connection);
    void sendMore(Connection& connection, qint64 bytes);
    void fill(Connection& connection);

    std::unique_ptr<QTcpServer> m_server;
    Script m_script;
    int m_requests = 0;
    QByteArray m_lastRequest;
    qint64 m_bytesSent = 0;
    int m_openConnections = 0;
};
