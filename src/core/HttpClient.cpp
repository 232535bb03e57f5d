#include "core/HttpClient.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>

namespace {

QByteArray mediaType(const QByteArray& contentType)
{
    return contentType.split(';').constFirst().trimmed().toLower();
}

QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params.at(i).trimmed();
        if (param.toLower().startsWith("charset="))
            return param.mid(8).trimmed().replace('"', QByteArray());
    }
    return {};
}

bool isXmlType(const QByteArray& type)
{
    return type == "text/xml" || type == "application/xml" || type.endsWith("+xml");
}

QByteArray xmlDeclaredEncoding(const QByteArray& body)
{
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([A-Za-z0-9._-]+)["'])"));
    const auto match = declaration.match(QString::fromLatin1(body.left(200)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArrayLiteral("UTF-8");
}

QString decodeWith(const QByteArray& charset, const QByteArray& body)
{
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder.decode(body);
}

} // namespace

HttpClient::HttpClient(HttpSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, &HttpClient::onTimeout);
}

HttpClient::~HttpClient()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray HttpClient::contentTypeHeader(const QByteArray& contentType)
{
    if (mediaType(contentType).startsWith("text/") && charsetOf(contentType).isEmpty())
        return contentType + "; charset=ISO-8859-1";
    return contentType;
}

QByteArray HttpClient::hostHeader(const QUrl& url)
{
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const int defaultPort = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (url.port() < 0 || url.port() == defaultPort)
        return host;
    return host + ':' + QByteArray::number(url.port());
}

QString HttpClient::decodeAnswer(const QByteArray& contentType, const QByteArray& body)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty())
        return decodeWith(charset, body);
    const QByteArray type = mediaType(contentType);
    if (isXmlType(type))
        return decodeWith(xmlDeclaredEncoding(body), body);
    // text/* without charset and every other type: one character per byte.
    return QString::fromLatin1(body);
}

void HttpClient::Post(const QUrl& url, const QByteArray& body)
{
    m_isPost = true;
    send(QByteArrayLiteral("POST"), url, &body);
}

void HttpClient::Get(const QUrl& url)
{
    m_isPost = false;
    send(QByteArrayLiteral("GET"), url, nullptr);
}

QByteArray HttpClient::requestBytes(const QByteArray& verb, const QUrl& url,
                                    const QByteArray* body) const
{
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray request = verb + ' ' + target + " HTTP/1.1\r\n";
    const auto addHeader = [&request](const char* name, const QByteArray& value) {
        if (!value.isEmpty())
            request += QByteArray(name) + ": " + value + "\r\n";
    };
    addHeader("Content-Type", contentTypeHeader(m_settings.contentType));
    if (body)
        addHeader("Content-Length", QByteArray::number(body->size()));
    addHeader("Host", hostHeader(url));
    addHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    addHeader("Accept-Encoding", "identity");
    addHeader("User-Agent", m_settings.userAgent);
    // One connection per request.
    addHeader("Connection", "close");
    request += "\r\n";
    if (body)
        request += *body;
    return request;
}

void HttpClient::send(const QByteArray& verb, const QUrl& url, const QByteArray* body)
{
    Q_ASSERT(!m_socket);
    m_responseCode = -1;
    m_parser = HttpResponseParser();
    m_parser.setBodySink(m_bodySink);
    m_tlsErrors.clear();
    m_connected = false;
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == u"https";
    if (!url.isValid() || url.host().isEmpty() || (!tls && scheme != u"http")) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, url] { fail(QStringLiteral("Unsupported URL: %1").arg(url.toString())); },
            Qt::QueuedConnection);
        return;
    }
    m_request = requestBytes(verb, url, body);

    // Plain HTTP needs no TLS library: it is loaded only for https addresses.
    m_socket = tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket& socket = *m_socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    connect(&socket, &QTcpSocket::bytesWritten, this, &HttpClient::onBytesWritten);
    connect(&socket, &QTcpSocket::readyRead, this, &HttpClient::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, &HttpClient::onDisconnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &HttpClient::onSocketError);
    enterPhase(Phase::Connecting);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls)
        connectEncrypted(static_cast<QSslSocket&>(socket), url.host(), port);
    else {
        connect(&socket, &QTcpSocket::connected, this, &HttpClient::onConnected);
        socket.connectToHost(url.host(), port);
    }
}

void HttpClient::connectEncrypted(QSslSocket& socket, const QString& host, quint16 port)
{
    connect(&socket, &QSslSocket::encryptedBytesWritten, this, &HttpClient::onBytesWritten);
    connect(&socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            m_tlsErrors.append(error.errorString());
    });
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_settings.extraCaCertificates.isEmpty())
        configuration.addCaCertificates(m_settings.extraCaCertificates);
    socket.setSslConfiguration(configuration);
    socket.setPeerVerifyName(host);
    connect(&socket, &QSslSocket::encrypted, this, &HttpClient::onConnected);
    socket.connectToHostEncrypted(host, port);
}

void HttpClient::onConnected()
{
    m_connected = true;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->write(m_request);
}

void HttpClient::onBytesWritten()
{
    // Before the connection is up, what goes out is the TLS handshake, not the request.
    const auto* tls = qobject_cast<QSslSocket*>(m_socket.get());
    if (m_connected && m_phase == Phase::Connecting && m_socket->bytesToWrite() == 0 &&
        (!tls || tls->encryptedBytesToWrite() == 0))
        enterPhase(Phase::Reading);
}

void HttpClient::onReadyRead()
{
    if (!m_socket)
        return;
    enterPhase(Phase::Reading);
    m_parser.feed(m_socket->readAll());
    if (m_parser.hasStatus())
        m_responseCode = m_parser.status();
    if (m_parser.isInvalid())
        fail(QStringLiteral("The answer could not be read or taken."));
    else if (m_parser.isComplete())
        complete();
}

void HttpClient::onDisconnected()
{
    if (!m_socket)
        return;
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
    if (!m_socket)
        return;
    m_parser.connectionClosed();
    if (m_parser.isComplete())
        complete();
    else
        fail(QStringLiteral("Connection closed gracefully."));
}

void HttpClient::onSocketError()
{
    if (!m_socket)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    QString text = m_socket->errorString();
    if (!m_tlsErrors.isEmpty())
        text = m_tlsErrors.join(u"; ");
    fail(text);
}

void HttpClient::enterPhase(Phase phase)
{
    m_phase = phase;
    const int limit =
        phase == Phase::Connecting ? m_settings.connectTimeoutMs : m_settings.readTimeoutMs;
    if (phase == Phase::Idle || limit <= 0) {
        m_timeout.stop();
        return;
    }
    m_deadline = QDeadlineTimer(limit, Qt::PreciseTimer);
    m_timeout.start(limit);
}

void HttpClient::onTimeout()
{
    if (!m_socket)
        return;
    // A timer may fire a little early; the limit is never cut short.
    if (!m_deadline.hasExpired()) {
        m_timeout.start(std::max<qint64>(1, m_deadline.remainingTime()));
        return;
    }
    fail(m_phase == Phase::Connecting ? QStringLiteral("Connect timed out.")
                                      : QStringLiteral("Read timed out."));
}

void HttpClient::fail(const QString& errorText)
{
    HttpResult result;
    result.responseCode = m_responseCode;
    result.errorText = errorText;
    finish(std::move(result));
}

void HttpClient::complete()
{
    HttpResult result;
    result.responseCode = m_responseCode;
    if (m_responseCode >= 200 && m_responseCode < 300) {
        result.ok = true;
        result.body = m_parser.body();
        if (m_isPost)
            result.text = decodeAnswer(m_parser.header("Content-Type"), result.body);
    } else {
        result.errorText = QStringLiteral("HTTP/1.1 %1 %2")
                               .arg(m_responseCode)
                               .arg(QString::fromLatin1(m_parser.reason()));
        result.errorBody = m_parser.body();
    }
    finish(std::move(result));
}

void HttpClient::finish(HttpResult result)
{
    enterPhase(Phase::Idle);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // Its signals may still be on the stack that brought us here.
        m_socket.release()->deleteLater();
    }
    m_request.clear();
    m_parser = HttpResponseParser();
    emit finished(result);
}
