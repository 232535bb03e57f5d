#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>
#include <functional>
#include <map>

struct HttpSettings;

// One libcurl transfer driven by this thread's event loop: libcurl's multi interface tells
// which sockets to watch and when to call it again; socket notifiers and a timer do so.
//
// The connection is never reused and the request never repeated: what libcurl reads comes
// back through the handlers, and done() ends the transfer (once; nothing is called after it).
// Once the transfer has ended or is being destroyed, no handler is called again, not even by
// what libcurl does while it lets go of the transfer. No exception crosses libcurl's frames: one
// thrown by a handler fails the transfer with what it said.
class CurlTransfer : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void()> connected;                // connection and TLS handshake up
        std::function<void()> activity;                 // bytes went out or came in
        std::function<bool(QByteArrayView)> headerLine; // false stops the transfer
        std::function<bool(QByteArrayView)> body;       // false stops the transfer
    };

    explicit CurlTransfer(Handlers handlers, QObject* parent = nullptr);
    // A transfer still running is abandoned; done() is not emitted.
    ~CurlTransfer() override;

    // Starts a GET, or a POST of the body when post is true. headers are complete lines
    // ("Name: value") in wire order; libcurl adds none of its own but those it needs.
    // False when libcurl refused the request's settings (done() is not emitted then):
    // refusal() names the option and says why.
    bool start(const QByteArray& url, bool post, const QByteArray& body,
               const QList<QByteArray>& headers, const HttpSettings& settings);
    QString refusal() const { return m_refusal; }
    // The option refused was the address itself.
    bool addressRefused() const { return m_addressRefused; }
    // The address the transfer is at now: the last one a redirect led to.
    QByteArray effectiveUrl() const;

signals:
    // curlCode is a CURLcode; text says what failed (empty on success). When libcurl's multi
    // interface itself fails, curlCode is CURLE_OUT_OF_MEMORY, CURLE_ABORTED_BY_CALLBACK or
    // else CURLE_UNRECOVERABLE_POLL.
    void done(int curlCode, const QString& text);

private:
    struct SocketWatch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    // libcurl's callbacks: C frames are above them, so nothing is thrown out of them.
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self,
                        void* socketData) noexcept;
    static int onTimer(CURLM* multi, long timeoutMs, void* self) noexcept;
    static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept;
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                          curl_off_t upNow) noexcept;
    static int onPrerequest(void* self, char* remoteIp, char* localIp, int remotePort,
                            int localPort) noexcept;
    static CURLcode onTlsContext(CURL* easy, void* context, void* self) noexcept;
    // What a callback does, with the value that fails the transfer should it throw.
    template <typename Result, typename Body> Result guarded(Result failed, Body&& body) noexcept;

    // An option libcurl refuses is told in m_refusal, with its name and libcurl's reason.
    template <typename Value> void setOption(CURLoption option, Value value);
    template <typename Value>
    void setMultiOption(CURLMoption option, const char* name, Value value);
    void setOptions(bool post, const HttpSettings& settings);
    void watchSocket(curl_socket_t socket, int what);
    void setNotifier(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                     bool on);
    void act(curl_socket_t socket, int events);
    void finishIfDone();
    void end(CURLcode code, const QString& text);
    // Lets go of libcurl's handles and the sockets' notifiers; the handlers are dropped first.
    void release();

    Handlers m_handlers;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    QByteArray m_body;
    QList<QByteArray> m_extraCaDer;
    std::map<curl_socket_t, SocketWatch> m_sockets;
    QTimer m_timer;
    qint64 m_uploaded = 0;
    char m_errorText[CURL_ERROR_SIZE] = {};
    QString m_refusal;
    bool m_addressRefused = false;
    QString m_callbackFailure; // what a callback threw
};
