#include "core/CurlTransfer.h"

#include "core/HttpClient.h"

#include <algorithm>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QByteArray CurlTransfer::effectiveUrl() const
{
    char* url = nullptr;
    if (!m_easy || curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    return QByteArray(url);
}

CurlTransfer::CurlTransfer(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransfer::~CurlTransfer()
{
    release();
}

bool CurlTransfer::start(const QByteArray& url, bool post, const QByteArray& body,
                         const QList<QByteArray>& headers, const HttpSettings& settings)
{
    initialiseCurlOnce();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy)
        return false;
    for (const QByteArray& line : headers)
        m_headerList = curl_slist_append(m_headerList, line.constData());
    m_body = body;
    for (const QSslCertificate& certificate : settings.extraCaCertificates)
        m_extraCaDer.append(certificate.toDer());

    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransfer::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

    curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
    setOptions(post, settings);
    return curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
}

void CurlTransfer::setOptions(bool post, const HttpSettings& settings)
{
    CURL* easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    // One request, one connection: nothing is ever sent again on a connection found dead.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(settings.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList);
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.constData());
    }
    if (!settings.decodeContent)
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    else if (settings.acceptEncoding != "identity")
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, settings.acceptEncoding.constData());

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_extraCaDer.isEmpty()) {
        // Added to the store of this transfer only; a cached store would be shared.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::onTlsContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
    if (!settings.proxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy.constData());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (settings.connectTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max(0, settings.totalTimeoutMs)));
    if (settings.lowSpeedBytesPerSecond > 0 && settings.lowSpeedSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(settings.lowSpeedBytesPerSecond));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedSeconds));
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::onPrerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

int CurlTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<CurlTransfer*>(self)->watchSocket(socket, what);
    return 0;
}

int CurlTransfer::onTimer(CURLM*, long timeoutMs, void* self)
{
    QTimer& timer = static_cast<CurlTransfer*>(self)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    return transfer->m_handlers.headerLine(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    return transfer->m_handlers.body(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
}

int CurlTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t upNow)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (upNow > transfer->m_uploaded) {
        transfer->m_uploaded = upNow;
        transfer->m_handlers.activity();
    }
    return 0;
}

int CurlTransfer::onPrerequest(void* self, char*, char*, int, int)
{
    static_cast<CurlTransfer*>(self)->m_handlers.connected();
    return CURL_PREREQFUNC_OK;
}

CURLcode CurlTransfer::onTlsContext(CURL*, void* context, void* self)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    for (const QByteArray& der : static_cast<CurlTransfer*>(self)->m_extraCaDer) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        X509* certificate = d2i_X509(nullptr, &bytes, long(der.size()));
        if (!certificate)
            continue;
        X509_STORE_add_cert(store, certificate); // fails harmlessly for one already there
        X509_free(certificate);
    }
    return CURLE_OK;
}

void CurlTransfer::watchSocket(curl_socket_t socket, int what)
{
    SocketWatch& watch = m_sockets[socket];
    setNotifier(watch.read, socket, QSocketNotifier::Read,
                what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    setNotifier(watch.write, socket, QSocketNotifier::Write,
                what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    if (what == CURL_POLL_REMOVE)
        m_sockets.erase(socket);
}

void CurlTransfer::setNotifier(QSocketNotifier*& notifier, curl_socket_t socket,
                               QSocketNotifier::Type type, bool on)
{
    if (on && !notifier) {
        notifier = new QSocketNotifier(socket, type, this);
        const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        connect(notifier, &QSocketNotifier::activated, this,
                [this, socket, events] { act(socket, events); });
    } else if (on) {
        notifier->setEnabled(true);
    } else if (notifier) {
        // It may be the one whose signal brought us here: deleted once that is over.
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

void CurlTransfer::act(curl_socket_t socket, int events)
{
    if (!m_easy)
        return;
    // Bytes (or the end) arrived: the peer is not silent, even when libcurl waits for more of a
    // line before it passes anything on.
    if (events & CURL_CSELECT_IN)
        m_handlers.activity();
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    finishIfDone();
}

void CurlTransfer::finishIfDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const CURLcode code = message->data.result;
        const QString text = code == CURLE_OK ? QString()
                             : m_errorText[0] ? QString::fromUtf8(m_errorText).trimmed()
                                              : QString::fromUtf8(curl_easy_strerror(code));
        release();
        emit done(int(code), text); // the last thing: the receiver may delete us
        return;
    }
}

void CurlTransfer::release()
{
    m_timer.stop();
    if (m_easy) {
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    for (auto& [socket, watch] : m_sockets) {
        setNotifier(watch.read, socket, QSocketNotifier::Read, false);
        setNotifier(watch.write, socket, QSocketNotifier::Write, false);
    }
    m_sockets.clear();
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
}
