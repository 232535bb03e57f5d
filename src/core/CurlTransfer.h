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
    // False when libcurl refused the request's settings (done() is not emitted then).
    bool start(const QByteArray& url, bool post, const QByteArray& body,
               const QList<QByteArray>& headers, const HttpSettings& settings);
    // The address the transfer is at now: the last one a redirect led to.
    QByteArray effectiveUrl() const;

signals:
    // curlCode is a CURLcode; text says what failed (empty on success).
    void done(int curlCode, const QString& text);

private:
    struct SocketWatch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                          curl_off_t upNow);
    static int onPrerequest(void* self, char* remoteIp, char* localIp, int remotePort,
                            int localPort);
    static CURLcode onTlsContext(CURL* easy, void* context, void* self);

    void setOptions(bool post, const HttpSettings& settings);
    void watchSocket(curl_socket_t socket, int what);
    void setNotifier(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                     bool on);
    void act(curl_socket_t socket, int events);
    void finishIfDone();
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
};
