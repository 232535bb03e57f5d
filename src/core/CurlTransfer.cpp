/*
 * Runs one libcurl request on the calling thread's event loop. start() makes a multi handle and an
 * easy handle, sets every option and adds the easy handle to the multi handle. After that,
 * libcurl's socket and timer callbacks create QSocketNotifiers and arm m_timer, and their signals
 * call act(), which drives curl_multi_socket_action and then looks for completion. The header,
 * body, progress and pre-request callbacks pass data to m_handlers through guarded(), which turns
 * an exception into the callback's failure value. end() releases everything before it emits
 * done(), and release() empties the handlers first, so callbacks fired during cleanup reach
 * nothing.
 */
#include "core/CurlTransfer.h"

#include "core/HttpClient.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

// CURLOPT_CA_CACHE_TIMEOUT came with 7.87, CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR
// with 7.85, CURLE_UNRECOVERABLE_POLL with 7.84 (src/core/CMakeLists.txt asks for 7.87).
static_assert(LIBCURL_VERSION_NUM >= 0x075700, "libcurl 7.87 or later is needed");

namespace {

void initialiseCurlOnce()
{
    // curl_global_init runs at most once per process, on the first start(), however many transfers
    // there are and whichever thread starts them.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QByteArray CurlTransfer::effectiveUrl() const
{
    char* url = nullptr;
    // The result is empty before start(), after release(), or when libcurl has no address to
    // report.
    if (!m_easy || curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    // libcurl owns the returned string, so it is copied before the handle can be cleaned up.
    return QByteArray(url);
}

CurlTransfer::CurlTransfer(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // When the single-shot timer fires, act() gets CURL_SOCKET_TIMEOUT so libcurl can check its
    // own deadlines.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransfer::~CurlTransfer()
{
    // This calls release() without end(), so done() is never emitted from here.
    release();
}

template <typename Result, typename Body>
Result CurlTransfer::guarded(Result failed, Body&& body) noexcept
{
    // The exception's text is kept in m_callbackFailure, where act() and finishIfDone() use it as
    // the failure text; the returned failed value makes libcurl stop the transfer.
    try {
        return body();
    } catch (const std::exception& error) {
        // Storing the text can itself throw; that is swallowed so nothing leaves the noexcept
        // frame.
        try {
            m_callbackFailure = QString::fromLocal8Bit(error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            m_callbackFailure = QStringLiteral("An unknown exception stopped the transfer.");
        } catch (...) {
        }
    }
    return failed;
}

// Once one option is refused, the others are not tried: the first refusal is the one told.
template <typename Value> void CurlTransfer::setOption(CURLoption option, Value value)
{
    if (!m_refusal.isEmpty())
        return;
    const CURLcode code = curl_easy_setopt(m_easy, option, value);
    if (code == CURLE_OK)
        return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    // curl_easy_option_by_id gives the name without its CURLOPT_ prefix, so the prefix is put
    // back; an option libcurl does not list is shown by its number.
    const QString name = known ? QStringLiteral("CURLOPT_") + QString::fromLatin1(known->name)
                               : QStringLiteral("option %1").arg(int(option));
    m_refusal = QStringLiteral("libcurl refused %1: %2")
                    .arg(name, QString::fromUtf8(curl_easy_strerror(code)));
    // Only a refused CURLOPT_URL sets this flag.
    m_addressRefused = option == CURLOPT_URL;
}

template <typename Value>
void CurlTransfer::setMultiOption(CURLMoption option, const char* name, Value value)
{
    // m_refusal is shared with setOption, so the first refusal of either kind is the one kept.
    if (!m_refusal.isEmpty())
        return;
    const CURLMcode code = curl_multi_setopt(m_multi, option, value);
    if (code != CURLM_OK)
        m_refusal =
            QStringLiteral("libcurl refused %1: %2")
                .arg(QString::fromLatin1(name), QString::fromUtf8(curl_multi_strerror(code)));
}

bool CurlTransfer::start(const QByteArray& url, bool post, const QByteArray& body,
                         const QList<QByteArray>& headers, const HttpSettings& settings)
{
    initialiseCurlOnce();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    // Anything created before a false return is freed by release() when the object is destroyed.
    if (!m_multi || !m_easy) {
        m_refusal = QStringLiteral("libcurl could not set up a transfer.");
        return false;
    }
    for (const QByteArray& line : headers) {
        curl_slist* longer = curl_slist_append(m_headerList, line.constData());
        // curl_slist_append returns null on failure and leaves the old list untouched, so
        // m_headerList is replaced only on success and release() can still free it.
        if (!longer) {
            m_refusal = QStringLiteral("libcurl could not take the request's headers.");
            return false;
        }
        m_headerList = longer;
    }
    // With CURLOPT_POSTFIELDS, libcurl reads the body through this pointer during the transfer, so
    // m_body must keep it alive until the end.
    m_body = body;
    // The certificates are kept as DER so onTlsContext can parse them with d2i_X509.
    for (const QSslCertificate& certificate : settings.extraCaCertificates)
        m_extraCaDer.append(certificate.toDer());

    // Through these options, libcurl calls back into this object whenever its sockets or its next
    // wake-up change.
    setMultiOption(CURLMOPT_SOCKETFUNCTION, "CURLMOPT_SOCKETFUNCTION", &CurlTransfer::onSocket);
    setMultiOption(CURLMOPT_SOCKETDATA, "CURLMOPT_SOCKETDATA", this);
    setMultiOption(CURLMOPT_TIMERFUNCTION, "CURLMOPT_TIMERFUNCTION", &CurlTransfer::onTimer);
    setMultiOption(CURLMOPT_TIMERDATA, "CURLMOPT_TIMERDATA", this);
    setOption(CURLOPT_URL, url.constData());
    setOptions(post, settings);
    // One check covers every option, because each setter does nothing once m_refusal is set.
    if (!m_refusal.isEmpty())
        return false;
    // From here on, libcurl tells onTimer and onSocket when it wants to run.
    const CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added == CURLM_OK)
        return true;
    m_refusal = QStringLiteral("libcurl could not start the transfer: %1")
                    .arg(QString::fromUtf8(curl_multi_strerror(added)));
    return false;
}

void CurlTransfer::setOptions(bool post, const HttpSettings& settings)
{
    // Only http and https are allowed, both for the first address and for every redirect.
    setOption(CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl writes its detailed message into m_errorText, and finishIfDone prefers that text
    // over curl_easy_strerror.
    setOption(CURLOPT_ERRORBUFFER, m_errorText);
    // One request, one connection: nothing is ever sent again on a connection found dead.
    setOption(CURLOPT_FRESH_CONNECT, 1L);
    setOption(CURLOPT_FORBID_REUSE, 1L);
    // A maxRedirects of 0 turns following off; 3 follows at most three Location hops, and a fourth
    // fails the transfer.
    setOption(CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    setOption(CURLOPT_MAXREDIRS, long(settings.maxRedirects));
    setOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The path is sent exactly as given; sequences such as /../ are not squashed.
    setOption(CURLOPT_PATH_AS_IS, 1L);
    // HTTP/2 is offered only over TLS, so plain http stays on HTTP/1.1.
    setOption(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    setOption(CURLOPT_HTTPHEADER, m_headerList);
    if (post) {
        // An explicit size lets the body contain zero bytes; without it, libcurl would measure the
        // body with strlen.
        setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        setOption(CURLOPT_POSTFIELDS, m_body.constData());
    }
    // With decodeContent off, the body arrives as the server sent it; with "identity", no
    // Accept-Encoding is asked for; otherwise libcurl sends acceptEncoding and decodes the reply.
    if (!settings.decodeContent)
        setOption(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    else if (settings.acceptEncoding != "identity")
        setOption(CURLOPT_ACCEPT_ENCODING, settings.acceptEncoding.constData());

    // The peer certificate and the host name are always checked; extra authorities can only add to
    // what is trusted.
    setOption(CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_extraCaDer.isEmpty()) {
        // Added to the store of this transfer only; a cached store would be shared.
        setOption(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        // onTlsContext runs once libcurl has made the TLS context, before the handshake, and adds
        // m_extraCaDer to its store.
        setOption(CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::onTlsContext);
        setOption(CURLOPT_SSL_CTX_DATA, this);
    }
    if (!settings.proxy.isEmpty())
        setOption(CURLOPT_PROXY, settings.proxy.constData());
    // A proxy's CONNECT response headers are not passed on, so headerLine sees only the server's
    // headers.
    setOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // A connectTimeoutMs of 0 or less leaves libcurl's own connect timeout in place.
    if (settings.connectTimeoutMs > 0)
        setOption(CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    // A negative total timeout becomes 0, which libcurl takes to mean no limit.
    setOption(CURLOPT_TIMEOUT_MS, long(std::max(0, settings.totalTimeoutMs)));
    // Both values must be positive. For example, 100 and 30 abort a transfer that runs below 100
    // bytes per second for 30 seconds in a row.
    if (settings.lowSpeedBytesPerSecond > 0 && settings.lowSpeedSeconds > 0) {
        setOption(CURLOPT_LOW_SPEED_LIMIT, long(settings.lowSpeedBytesPerSecond));
        setOption(CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedSeconds));
    }

    setOption(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    setOption(CURLOPT_HEADERDATA, this);
    setOption(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    setOption(CURLOPT_WRITEDATA, this);
    // Progress callbacks are off by default; turning them on lets onProgress report upload
    // activity.
    setOption(CURLOPT_NOPROGRESS, 0L);
    setOption(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    setOption(CURLOPT_XFERINFODATA, this);
    // The pre-request callback runs after the connection and TLS are up, just before the request
    // goes out.
    setOption(CURLOPT_PREREQFUNCTION, &CurlTransfer::onPrerequest);
    setOption(CURLOPT_PREREQDATA, this);
}

int CurlTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Returning -1 on a throw tells libcurl that the socket callback failed, which makes the multi
    // call fail.
    return transfer->guarded(-1, [&] {
        transfer->watchSocket(socket, what);
        return 0;
    });
}

int CurlTransfer::onTimer(CURLM*, long timeoutMs, void* self) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    return transfer->guarded(-1, [&] {
        // A negative value means no timer is wanted. Otherwise the wait is capped at 86,400,000 ms
        // (one day) so it fits QTimer's int, and 0 runs act() on the next pass of the event loop.
        if (timeoutMs < 0)
            transfer->m_timer.stop();
        else
            transfer->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    });
}

// A handler gone (the transfer is being let go) takes nothing more.
size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    return transfer->guarded(size_t(0), [&] {
        const auto& take = transfer->m_handlers.headerLine;
        // Returning less than the full byte count makes libcurl stop the transfer. A handler that
        // answers false, a missing handler and a throw all end it this way.
        return take && take(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    });
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    return transfer->guarded(size_t(0), [&] {
        const auto& take = transfer->m_handlers.body;
        return take && take(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    });
}

// Also called once more while libcurl lets go of a transfer still running.
int CurlTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t,
                             curl_off_t upNow) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    return transfer->guarded(1, [&] {
        // Only a rise in uploaded bytes counts as activity, because downloads are reported by
        // act(). m_uploaded keeps the highest count seen, so repeated calls with the same number
        // stay silent.
        if (upNow > transfer->m_uploaded && transfer->m_handlers.activity) {
            transfer->m_uploaded = upNow;
            transfer->m_handlers.activity();
        }
        return 0;
    });
}

int CurlTransfer::onPrerequest(void* self, char*, char*, int, int) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // CURL_PREREQFUNC_ABORT on a throw stops the transfer before the request is sent.
    return transfer->guarded(int(CURL_PREREQFUNC_ABORT), [&] {
        if (transfer->m_handlers.connected)
            transfer->m_handlers.connected();
        return int(CURL_PREREQFUNC_OK);
    });
}

CURLcode CurlTransfer::onTlsContext(CURL*, void* context, void* self) noexcept
{
    // Each DER blob is parsed into a new X509, added to this transfer's store and then freed here,
    // since the store takes its own reference; a blob that does not parse is skipped.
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
    // A socket seen for the first time gets an empty watch. CURL_POLL_REMOVE matches neither
    // condition, so both notifiers are retired before the entry is erased.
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
    // The first use makes a notifier, a later use re-enables it, and turning it off retires it.
    // Each notifier reports its own direction to act().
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
    // After release() there is nothing left to drive.
    if (!m_easy)
        return;
    // Bytes (or the end) arrived: the peer is not silent, even when libcurl waits for more of a
    // line before it passes anything on.
    if (events & CURL_CSELECT_IN)
        m_handlers.activity();
    int running = 0;
    // libcurl acts on this socket's events, or on its deadlines for CURL_SOCKET_TIMEOUT, and may
    // call any of the callbacks before it returns.
    const CURLMcode code = curl_multi_socket_action(m_multi, socket, events, &running);
    if (code == CURLM_OK) {
        finishIfDone();
        return;
    }
    // The transfer cannot go on: libcurl's state is not to be trusted with it any more.
    const CURLcode asTransfer = code == CURLM_OUT_OF_MEMORY         ? CURLE_OUT_OF_MEMORY
                                : code == CURLM_ABORTED_BY_CALLBACK ? CURLE_ABORTED_BY_CALLBACK
                                                                    : CURLE_UNRECOVERABLE_POLL;
    // When a callback threw, its text is reported instead of libcurl's.
    end(asTransfer, !m_callbackFailure.isEmpty()
                        ? m_callbackFailure
                        : QStringLiteral("libcurl could not go on with the transfer: %1")
                              .arg(QString::fromUtf8(curl_multi_strerror(code))));
}

void CurlTransfer::finishIfDone()
{
    int left = 0;
    // Messages other than CURLMSG_DONE are skipped. With a single easy handle, the first DONE
    // belongs to this transfer, and the loop returns right after end() because the multi handle is
    // gone by then.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const CURLcode code = message->data.result;
        // The text is chosen in this order: none on success, then a callback's exception text,
        // then libcurl's error buffer with its surrounding blanks trimmed, then the generic text
        // for the code.
        end(code, code == CURLE_OK               ? QString()
                  : !m_callbackFailure.isEmpty() ? m_callbackFailure
                  : m_errorText[0]               ? QString::fromUtf8(m_errorText).trimmed()
                                                 : QString::fromUtf8(curl_easy_strerror(code)));
        return;
    }
}

void CurlTransfer::end(CURLcode code, const QString& text)
{
    // Once release() has cleared m_easy, act() returns early, so end() cannot run a second time.
    release();
    emit done(int(code), text); // the last thing: the receiver may delete us
}

void CurlTransfer::release()
{
    // Letting go of a running transfer calls back (its progress one last time, its sockets and
    // timer): nothing of that reaches the handlers, whose owner may be half destroyed.
    m_handlers = {};
    if (m_easy) {
        // The easy handle is taken out of the multi handle before either is cleaned up.
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    // The timer is stopped only after the handles are gone, because letting go of them may have
    // restarted it through onTimer.
    m_timer.stop();
    // The notifiers are likewise retired last, after any socket callbacks made during cleanup.
    for (auto& [socket, watch] : m_sockets) {
        setNotifier(watch.read, socket, QSocketNotifier::Read, false);
        setNotifier(watch.write, socket, QSocketNotifier::Write, false);
    }
    m_sockets.clear();
    // curl_slist_free_all accepts null, so a header list that was never built is fine here.
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
}
