/*
 * Records every HTTP or HTTPS request that reaches a loopback port and answers it from a script.
 * accept() routes each socket's readyRead to onReadyRead(), which collects bytes in a per-socket
 * buffer until parseRequest() sees the whole head and the Content-Length body. The parsed request
 * goes to requests, and the answer is picked in this order: responder, then a route for the path,
 * then the queue, then the default. answer() then writes one response and disconnects, drops the
 * connection, or stays silent.
 */
#include "support/PushEnginePeer.h"

#include <QHash>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // Names compare case-insensitively; the first match wins, and a missing header gives an empty
    // array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first);
    return names;
}

QList<QByteArray> RecordedRequest::bodyLines() const
{
    if (body.isEmpty())
        return {};
    QList<QByteArray> lines;
    qsizetype start = 0;
    // A trailing CR LF yields an empty last line: "a\r\nb\r\n" gives "a", "b" and "".
    for (qsizetype at = body.indexOf("\r\n"); at >= 0; at = body.indexOf("\r\n", start)) {
        lines.append(body.mid(start, at - start));
        start = at + 2;
    }
    lines.append(body.mid(start));
    return lines;
}

PeerAnswer PeerAnswer::json(const QByteArray& body, int status, const QByteArray& reason)
{
    PeerAnswer answer;
    answer.status = status;
    answer.reason = reason;
    answer.body = body;
    return answer;
}

PeerAnswer PeerAnswer::accepted(int success, int remain)
{
    // For example accepted(2, 8) gives the body {"remain":8,"success":2} with status 200.
    return json("{\"remain\":" + QByteArray::number(remain) +
                ",\"success\":" + QByteArray::number(success) + "}");
}

PeerAnswer PeerAnswer::closeConnection()
{
    PeerAnswer answer;
    answer.kind = Kind::CloseConnection;
    return answer;
}

PeerAnswer PeerAnswer::stall()
{
    PeerAnswer answer;
    answer.kind = Kind::Stall;
    return answer;
}

PeerAnswer PeerAnswer::delayed(const PeerAnswer& answer, int delayMs)
{
    // Only the delay changes; kind, status and body are copied from the given answer.
    PeerAnswer later = answer;
    later.delayMs = delayMs;
    return later;
}

namespace {

// Requests still being read, per connection.
QHash<QTcpSocket*, QByteArray>& pending()
{
    // One table shared by every peer in the process, keyed by socket pointer; entries are removed
    // when the socket disconnects.
    static QHash<QTcpSocket*, QByteArray> buffers;
    return buffers;
}

bool parseRequest(const QByteArray& buffer, RecordedRequest* request)
{
    // False means "not complete yet"; the caller retries with a longer buffer on the next read.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at LF and trimming each line removes the CR of each CR LF.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    request->requestLine = lines.first().trimmed();
    const QList<QByteArray> parts = request->requestLine.split(' ');
    request->method = parts.value(0);
    request->target = parts.value(1);
    request->headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        request->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // A missing Content-Length reads as 0, so the body is empty. With the head ending at offset
    // 100 and a length of 5, at least 109 bytes are needed.
    const qsizetype length = request->header("Content-Length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return false;
    request->body = buffer.mid(headerEnd + 4, length);
    return true;
}

} // namespace

PushEnginePeer::PushEnginePeer(QObject* parent) : QObject(parent) {}

PushEnginePeer::~PushEnginePeer() = default;

bool PushEnginePeer::listen()
{
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &PushEnginePeer::accept);
    return m_server->listen(QHostAddress::LocalHost);
}

bool PushEnginePeer::listenTls(const QSslCertificate& certificate, const QSslKey& key)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // The server asks no certificate of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    m_tls = true;
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &PushEnginePeer::accept);
    return m_server->listen(QHostAddress::LocalHost);
}

bool PushEnginePeer::listenSilent()
{
    // Accepts connections and reads nothing: a TLS client waits in its handshake for ever.
    m_server = std::make_unique<QTcpServer>();
    // url() reports https, but no slot takes pending connections, so the server never reads and a
    // TLS handshake never proceeds.
    m_tls = true;
    return m_server->listen(QHostAddress::LocalHost);
}

quint16 PushEnginePeer::port() const
{
    return m_server->serverPort();
}

QUrl PushEnginePeer::url(const QString& pathAndQuery, const QString& host) const
{
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(m_tls ? u"https" : u"http", host)
                    .arg(port())
                    .arg(pathAndQuery));
}

QString PushEnginePeer::pushUrl(const QString& path, const QString& extraQuery) const
{
    // extraQuery is appended as it is, so it must begin with & to add a parameter.
    return url(u'/' + path +
               QStringLiteral("?site=https://www.example.com&token=Ab12Cd34Ef56Gh78") + extraQuery)
        .toString();
}

void PushEnginePeer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Small replies go out at once instead of waiting to be merged with later writes.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            pending().remove(socket);
            socket->deleteLater();
        });
        // Bytes already buffered before the slot was connected would raise no new readyRead, so
        // they are handled here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void PushEnginePeer::onReadyRead(QTcpSocket* socket)
{
    // operator[] creates the buffer on the first read from a socket.
    QByteArray& buffer = pending()[socket];
    buffer += socket->readAll();
    RecordedRequest request;
    if (!parseRequest(buffer, &request))
        return;
    // One request per connection: the buffer is reset as soon as a request has been recorded.
    buffer.clear();
    requests.append(request);
    // Routes are keyed without the query, e.g. "/urls?site=x" is looked up as "/urls".
    const QByteArray path = request.target.split('?').first();
    // Routes and the default are reused on every match; a queued answer is consumed by one
    // request.
    const PeerAnswer next = responder                 ? responder(request)
                            : m_routes.contains(path) ? m_routes.value(path)
                            : m_queue.isEmpty()       ? m_default
                                                      : m_queue.takeFirst();
    // The socket is the timer's context, so the delayed answer is dropped if the socket is deleted
    // first.
    if (next.delayMs > 0)
        QTimer::singleShot(next.delayMs, Qt::PreciseTimer, socket,
                           [this, socket, next] { answer(socket, next); });
    else
        answer(socket, next);
}

void PushEnginePeer::answer(QTcpSocket* socket, const PeerAnswer& answer)
{
    switch (answer.kind) {
    case PeerAnswer::Kind::CloseConnection:
        // The connection is reset with no response at all.
        socket->abort();
        return;
    case PeerAnswer::Kind::Stall:
        // The socket stays open and never gets a response.
        return;
    case PeerAnswer::Kind::Reply:
        break;
    }
    QByteArray reply;
    if (answer.continueFirst)
        reply += "HTTP/1.1 100 Continue\r\n\r\n";
    reply += "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    if (!answer.contentType.isEmpty())
        reply += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.extraHeaders)
        reply += name + ": " + value + "\r\n";
    // With Connection: close and an exact length, the client knows where the body ends;
    // disconnectFromHost() waits until the write has been flushed.
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) +
             "\r\nConnection: close\r\n\r\n";
    reply += answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
