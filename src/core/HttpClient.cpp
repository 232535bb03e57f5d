#include "core/HttpClient.h"

#include "core/AnsiCodePage.h"
#include "core/CurlTransfer.h"
#include "core/HttpAddress.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <curl/curl.h>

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
    const QByteArray name = charset.toLower();
    if (name == "utf-8" || name == "utf8")
        return QString::fromUtf8(body);
    if (name.startsWith("utf-16") || name.startsWith("utf-32") || name.startsWith("ucs")) {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        return decoder.isValid() ? QString(decoder.decode(body)) : QString::fromLatin1(body);
    }
    // An answer cut in the middle of a character ends in U+FFFD, not a silent loss.
    return AnsiCodePage::decodeWith(charset.constData(), body);
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("The answer is larger than %1 bytes.").arg(limit);
}

} // namespace

HttpClient::HttpClient(HttpSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    m_silence.setSingleShot(true);
    m_silence.setTimerType(Qt::PreciseTimer);
    connect(&m_silence, &QTimer::timeout, this, &HttpClient::onSilenceTimeout);
}

// The transfer goes first: letting go of it must find every member it could reach still alive.
HttpClient::~HttpClient()
{
    m_transfer.reset();
}

QByteArray HttpClient::contentTypeHeader(const QByteArray& contentType)
{
    if (mediaType(contentType).startsWith("text/") && charsetOf(contentType).isEmpty())
        return contentType + "; charset=ISO-8859-1";
    return contentType;
}

QByteArray HttpClient::hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (QHostAddress(QString::fromLatin1(host)).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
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
    send(url, &body);
}

QUrl HttpClient::effectiveUrl() const
{
    return m_transfer ? QUrl::fromEncoded(m_transfer->effectiveUrl()) : QUrl();
}

void HttpClient::Get(const QUrl& url)
{
    m_isPost = false;
    send(url, nullptr);
}

QList<QByteArray> HttpClient::requestHeaders(const QUrl& url, const QByteArray* body) const
{
    // libcurl puts a Host header of its own, or one given here, right after the request line;
    // the empty one switches that off, so that the one below goes out in its place.
    QList<QByteArray> headers{"Host:"};
    const auto addHeader = [&headers](const char* name, const QByteArray& value) {
        if (!value.isEmpty())
            headers.append(QByteArray(name) + ": " + value);
    };
    addHeader("Content-Type", contentTypeHeader(m_settings.contentType));
    if (body)
        addHeader("Content-Length", QByteArray::number(body->size()));
    addHeader("Host", hostHeader(url));
    addHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    addHeader("Accept-Encoding", m_settings.acceptEncoding);
    addHeader("User-Agent", m_settings.userAgent);
    // One connection per request (dropped by libcurl on HTTP/2, which has no such header).
    addHeader("Connection", "close");
    // libcurl would add these by itself: a body is sent without waiting for "100 Continue".
    headers.append("Expect:");
    return headers;
}

void HttpClient::send(const QUrl& url, const QByteArray* body)
{
    Q_ASSERT(!m_transfer);
    m_responseCode = -1;
    m_connected = false;
    m_statusLine.clear();
    m_contentType.clear();
    m_contentEncoding.clear();
    m_contentLengths.clear();
    m_headerBytes = 0;
    m_bodyBytes = 0;
    m_body.clear();
    m_errorBody.clear();
    m_errorBodyCut = false;
    m_refusal.clear();
    const bool supported = HttpAddress::isAddress(url);
    CurlTransfer::Handlers handlers;
    handlers.connected = [this] { onConnected(); };
    handlers.activity = [this] { onActivity(); };
    handlers.headerLine = [this](QByteArrayView line) { return takeHeaderLine(line); };
    handlers.body = [this](QByteArrayView bytes) { return takeBody(bytes); };
    m_transfer = std::make_unique<CurlTransfer>(std::move(handlers));
    connect(m_transfer.get(), &CurlTransfer::done, this, &HttpClient::onTransferDone);
    // Whatever fails before the transfer starts is reported from the event loop, like every
    // other outcome.
    const auto failLater = [this](const QString& errorText, bool unusableAddress) {
        m_transfer.reset();
        QMetaObject::invokeMethod(
            this, [this, errorText, unusableAddress] { fail(errorText, unusableAddress); },
            Qt::QueuedConnection);
    };
    if (!supported) {
        // The query may hold a token.
        const QString shown = url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        failLater(QStringLiteral("Unsupported URL: %1").arg(shown), true);
        return;
    }
    const QByteArray address = url.toEncoded(QUrl::RemoveFragment);
    if (!m_transfer->start(address, body != nullptr, body ? *body : QByteArray(),
                           requestHeaders(url, body), m_settings))
        failLater(m_transfer->refusal(), m_transfer->addressRefused());
}

void HttpClient::onConnected()
{
    m_connected = true;
    onActivity();
}

// The read limit counts from the connection, and starts again with every byte that moves.
void HttpClient::onActivity()
{
    if (!m_connected || m_settings.readTimeoutMs <= 0)
        return;
    m_silenceDeadline = QDeadlineTimer(m_settings.readTimeoutMs, Qt::PreciseTimer);
    if (!m_silence.isActive())
        m_silence.start(m_settings.readTimeoutMs);
}

void HttpClient::onSilenceTimeout()
{
    if (!m_transfer)
        return;
    // Not restarted for every byte: when it fires, the limit runs on from the last one.
    if (!m_silenceDeadline.hasExpired()) {
        m_silence.start(int(std::max<qint64>(1, m_silenceDeadline.remainingTime())));
        return;
    }
    fail(QStringLiteral("Read timed out."));
}

bool HttpClient::takeHeaderLine(QByteArrayView line)
{
    m_headerBytes += line.size();
    if (m_headerBytes > MaxHeaderBytes) {
        m_refusal =
            QStringLiteral("The answer's headers are larger than %1 bytes.").arg(MaxHeaderBytes);
        return false;
    }
    const QByteArray text = line.toByteArray().trimmed();
    if (text.startsWith("HTTP/")) {
        // A status line, read by libcurl; interim 1xx answers are not the answer.
        const int code = text.split(' ').value(1).toInt();
        if (code >= 200) {
            m_responseCode = code;
            m_statusLine = text.simplified();
            m_contentLengths.clear();
            m_contentType.clear();
            m_contentEncoding.clear();
        }
        return true;
    }
    if (m_responseCode < 200)
        return true;
    if (text.isEmpty())
        return headersEnded();
    const qsizetype colon = text.indexOf(':');
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    // What libcurl lets pass but would take a body in more than one way: refused.
    if (name == "content-length" && !m_contentLengths.isEmpty() &&
        !m_contentLengths.contains(value)) {
        m_refusal = QStringLiteral("The answer could not be read or taken.");
        return false;
    }
    if (name == "content-length")
        m_contentLengths.append(value);
    if (name == "content-type")
        m_contentType = value;
    if (name == "content-encoding")
        m_contentEncoding += (m_contentEncoding.isEmpty() ? "" : ",") + value;
    if (name == "transfer-encoding" && value.toLower() != "chunked") {
        m_refusal = QStringLiteral("The answer could not be read or taken.");
        return false;
    }
    return true;
}

// An answer that says it is larger than what we take is refused before its body.
bool HttpClient::headersEnded()
{
    const bool success = m_responseCode >= 200 && m_responseCode < 300;
    bool known = false;
    const qint64 length = m_contentLengths.value(0).toLongLong(&known);
    if (success && known && length > m_settings.maxBodyBytes) {
        m_refusal = tooLarge(m_settings.maxBodyBytes);
        return false;
    }
    // A body passed on as it came must be in a coding the caller can undo: one it offered.
    if (success && !m_settings.decodeContent) {
        const QList<QByteArray> offered = m_settings.acceptEncoding.toLower().split(',');
        const auto isOffered = [&offered](const QByteArray& coding) {
            return std::any_of(offered.begin(), offered.end(), [&coding](const QByteArray& each) {
                const QByteArray name = each.split(';').first().trimmed();
                return name == coding || (name == "gzip" && coding == "x-gzip");
            });
        };
        for (const QByteArray& each : m_contentEncoding.toLower().split(',')) {
            const QByteArray coding = each.trimmed();
            if (!coding.isEmpty() && coding != "identity" && !isOffered(coding)) {
                m_refusal = QStringLiteral("The answer came in a content coding that was not "
                                           "asked for (%1).")
                                .arg(QString::fromLatin1(coding.left(40)));
                return false;
            }
        }
    }
    return true;
}

bool HttpClient::takeBody(QByteArrayView bytes)
{
    const bool success = m_responseCode >= 200 && m_responseCode < 300;
    if (!success) {
        // Kept for the log and the caller's judgement; the rest is not read.
        m_errorBody.append(
            bytes.first(std::min(bytes.size(), MaxErrorBodyBytes - m_errorBody.size())));
        m_errorBodyCut = m_errorBody.size() >= MaxErrorBodyBytes;
        return !m_errorBodyCut;
    }
    m_bodyBytes += bytes.size();
    if (m_bodyBytes > m_settings.maxBodyBytes) {
        m_refusal = tooLarge(m_settings.maxBodyBytes);
        return false;
    }
    if (!m_isPost && m_bodySink) {
        if (!m_bodySink(bytes)) {
            m_refusal = QStringLiteral("The answer could not be stored.");
            return false;
        }
        return true;
    }
    m_body.append(bytes);
    return true;
}

void HttpClient::onTransferDone(int curlCode, const QString& curlText)
{
    m_transfer.release()->deleteLater(); // its signal brought us here
    const bool answered = curlCode == CURLE_OK || (curlCode == CURLE_WRITE_ERROR && m_errorBodyCut);
    if (!answered) {
        if (!m_refusal.isEmpty())
            fail(m_refusal);
        else if (curlCode == CURLE_OPERATION_TIMEDOUT && !m_connected)
            fail(QStringLiteral("Connect timed out."));
        else if (curlCode == CURLE_GOT_NOTHING)
            fail(QStringLiteral("Connection closed gracefully."));
        else
            fail(curlText,
                 curlCode == CURLE_UNSUPPORTED_PROTOCOL || curlCode == CURLE_URL_MALFORMAT);
        return;
    }
    HttpResult result;
    result.responseCode = m_responseCode;
    result.contentType = m_contentType;
    if (m_responseCode >= 200 && m_responseCode < 300) {
        result.ok = true;
        result.body = std::move(m_body);
        if (m_isPost)
            result.text = decodeAnswer(m_contentType, result.body);
    } else {
        result.errorText = m_statusLine.isEmpty()
                               ? QStringLiteral("The answer could not be read or taken.")
                               : QString::fromLatin1(m_statusLine);
        result.errorBody = std::move(m_errorBody);
    }
    finish(std::move(result));
}

void HttpClient::fail(const QString& errorText, bool unusableAddress)
{
    HttpResult result;
    result.responseCode = m_responseCode;
    result.errorText = errorText;
    result.unusableAddress = unusableAddress;
    finish(std::move(result));
}

void HttpClient::finish(HttpResult result)
{
    result.requestSent = m_connected;
    m_silence.stop();
    if (m_transfer)
        m_transfer.reset(); // abandoned: nothing more comes from it
    m_body.clear();
    m_errorBody.clear();
    emit finished(result);
}
