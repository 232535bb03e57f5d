/*
 * Serves fixed pages from a path-keyed table on a loopback port. listen() starts the server and
 * hooks each accepted socket's readyRead to serve(), which answers only once the blank line ending
 * the request head has arrived. Paths not in the table get a 404 text page, and every answered
 * path is appended to requested in arrival order.
 */
#include "support/LocalSite.h"

#include <QTcpServer>
#include <QTcpSocket>

LocalSite::LocalSite(QObject* parent) : QObject(parent) {}

LocalSite::~LocalSite() = default;

bool LocalSite::listen()
{
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return m_server->listen(QHostAddress::LocalHost);
}

QString LocalSite::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path);
}

void LocalSite::serve(QTcpSocket* socket)
{
    // Requests without a body: wait for the end of the head, then answer once.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    // peek() leaves the bytes in the socket, so a head split over several reads is looked at whole
    // on a later readyRead.
    if (!head.contains("\r\n\r\n"))
        return;
    socket->readAll();
    // The second space-separated word of the request line, e.g. "GET /a.html?x=1 HTTP/1.1" gives
    // "/a.html?x=1", so a query must match the table's key too.
    const QString path = QString::fromLatin1(head.split(' ').value(1));
    requested.append(path);
    const auto found = m_pages.constFind(path);
    const Page page =
        found != m_pages.constEnd() ? *found : Page{404, "text/plain", "not here", false};
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(page.status) + " X\r\n" +
                       "Content-Type: " + page.contentType + "\r\n";
    if (page.neverEnds) {
        // The head promises 100000 bytes but only the body follows and the socket stays open, so
        // the client keeps waiting.
        socket->write(reply + "Content-Length: 100000\r\n\r\n" + page.body);
        return; // the rest never comes
    }
    reply += "Content-Length: " + QByteArray::number(page.body.size()) +
             "\r\nConnection: close\r\n\r\n" + page.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
