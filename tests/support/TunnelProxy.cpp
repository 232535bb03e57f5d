/*
 * Runs a loopback HTTP CONNECT tunnel for tests. listen starts a server on any free local port,
 * accept gives each client its own heap buffer, and onRequest gathers the request head until the
 * blank line. A CONNECT's target is appended to targets, then a second socket reaches that host
 * and bytes are relayed both ways; any other method gets 405 and the client is closed. When the
 * client disconnects its buffer is freed and it is deleted, and the outgoing socket, parented to
 * it, goes with it. port reads m_server, so it needs listen first.
 */
#include "support/TunnelProxy.h"

#include <QTcpServer>
#include <QTcpSocket>

TunnelProxy::TunnelProxy(QObject* parent) : QObject(parent) {}

TunnelProxy::~TunnelProxy() = default;

bool TunnelProxy::listen()
{
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TunnelProxy::accept);
    return m_server->listen(QHostAddress::LocalHost);
}

quint16 TunnelProxy::port() const
{
    return m_server->serverPort();
}

void TunnelProxy::accept()
{
    // One signal may stand for several queued clients, so all of them are taken here.
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(client, &QTcpSocket::readyRead, this,
                [this, client, buffer] { onRequest(client, buffer); });
        // The client is the context object, so this handler outlives the later disconnect(this)
        // and still frees the buffer.
        connect(client, &QTcpSocket::disconnected, client, [client, buffer] {
            delete buffer;
            client->deleteLater();
        });
    }
}

void TunnelProxy::onRequest(QTcpSocket* client, QByteArray* buffer)
{
    *buffer += client->readAll();
    // Reads may split the head; until the blank line arrives the bytes stay buffered and the call
    // returns.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // value() gives an empty array for missing words, so a short or empty first line counts as not
    // CONNECT.
    const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
    if (words.value(0) != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    const QByteArray target = words.value(1);
    targets.append(target);
    // Bytes the client sent right after the head, such as a TLS hello, are kept for the target.
    const QByteArray early = buffer->mid(end + 4);
    buffer->clear();
    client->disconnect(this); // from here on the client's bytes go to the target
    auto* server = new QTcpSocket(client);
    // The last colon is used so "[::1]:8443" splits at the port, giving host "::1" (brackets
    // removed below) and port 8443.
    const qsizetype colon = target.lastIndexOf(':');
    // The 200 line goes first, then the early bytes, then anything the client sent meanwhile, so
    // the stream reaches the target in order.
    connect(server, &QTcpSocket::connected, client, [client, server, early] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        server->write(early);
        server->write(client->readAll());
    });
    // Until the target is connected, client bytes stay unread and are flushed by the connected
    // handler.
    connect(client, &QTcpSocket::readyRead, server, [client, server] {
        if (server->state() == QAbstractSocket::ConnectedState)
            server->write(client->readAll());
    });
    connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
    server->connectToHost(QString::fromLatin1(target.left(colon).replace('[', "").replace(']', "")),
                          quint16(target.mid(colon + 1).toUInt()));
}
