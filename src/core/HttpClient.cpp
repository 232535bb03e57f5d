#include "core/HttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>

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
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &HttpClient::onTimeout);
}

HttpClient::~HttpClient()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply.data();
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

QNetworkRequest HttpClient::makeRequest(const QUrl& url, const QByteArray* body) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    // The headers go out in the order they are set here.
    if (!m_settings.contentType.isEmpty())
        request.setRawHeader("Content-Type", contentTypeHeader(m_settings.contentType));
    if (body)
        request.setRawHeader("Content-Length", QByteArray::number(body->size()));
    request.setRawHeader("Host", hostHeader(url));
    request.setRawHeader("Accept",
                         "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_settings.userAgent.isEmpty())
        request.setRawHeader("User-Agent", m_settings.userAgent);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_settings.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_settings.extraCaCertificates);
    request.setSslConfiguration(tls);
    return request;
}

void HttpClient::send(const QByteArray& verb, const QUrl& url, const QByteArray* body)
{
    Q_ASSERT(!m_reply);
    m_responseCode = -1;
    m_timeoutText.clear();
    const QNetworkRequest request = makeRequest(url, body);
    m_reply = body ? m_manager.sendCustomRequest(request, verb, *body)
                   : m_manager.sendCustomRequest(request, verb);
    connect(m_reply, &QNetworkReply::requestSent, this, [this] { enterPhase(Phase::Reading); });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { enterPhase(Phase::Reading); });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { enterPhase(Phase::Reading); });
    connect(m_reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
    enterPhase(Phase::Connecting);
}

void HttpClient::enterPhase(Phase phase)
{
    m_phase = phase;
    const int limit =
        phase == Phase::Connecting ? m_settings.connectTimeoutMs : m_settings.readTimeoutMs;
    if (limit > 0)
        m_timeout.start(limit);
    else
        m_timeout.stop();
}

void HttpClient::onTimeout()
{
    if (!m_reply)
        return;
    m_timeoutText = m_phase == Phase::Connecting ? QStringLiteral("Connect timed out.")
                                                 : QStringLiteral("Read timed out.");
    m_reply->abort();
}

void HttpClient::onFinished()
{
    m_timeout.stop();
    m_phase = Phase::Idle;
    QNetworkReply* reply = m_reply.data();
    m_reply.clear();
    reply->deleteLater();

    HttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_responseCode = status.isValid() ? status.toInt() : -1;
    result.responseCode = m_responseCode;
    const bool success = m_responseCode >= 200 && m_responseCode < 300 && m_timeoutText.isEmpty() &&
                         reply->error() == QNetworkReply::NoError;
    if (success) {
        result.ok = true;
        result.body = reply->readAll();
        if (m_isPost)
            result.text = decodeAnswer(
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), result.body);
    } else if (!m_timeoutText.isEmpty()) {
        result.errorText = m_timeoutText;
    } else if (m_responseCode >= 0) {
        result.errorText =
            QStringLiteral("HTTP/1.1 %1 %2")
                .arg(m_responseCode)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else {
        result.errorText = reply->errorString();
    }
    emit finished(result);
}
