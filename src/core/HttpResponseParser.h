#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <functional>

// Reads one HTTP/1.x response as its bytes arrive: the status line, the headers, and a body
// delimited by Content-Length, by chunked transfer coding or by the end of the connection.
// Interim 1xx responses are skipped.
class HttpResponseParser
{
public:
    static constexpr qsizetype MaxHeaderBytes = 64 * 1024;

    // Body bytes of a 2xx answer go to the sink instead of body() (a download to a file).
    // The sink returns false to give up; the parser then counts as invalid.
    void setBodySink(std::function<bool(QByteArrayView)> sink) { m_sink = std::move(sink); }

    void feed(QByteArrayView data);
    // The peer closed the connection: a body that runs to the close is complete now.
    void connectionClosed();

    bool isComplete() const { return m_state == State::Done; }
    bool isInvalid() const { return m_state == State::Invalid; }
    // A final (non-1xx) status line has been read.
    bool hasStatus() const { return m_status >= 200; }
    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }
    QByteArray header(QByteArrayView name) const;
    const QByteArray& body() const { return m_body; }

private:
    enum class State
    {
        StatusLine,
        Headers,
        Body,        // Content-Length bytes
        BodyToClose, // everything until the connection ends
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Done,
        Invalid
    };

    bool takeLine(QByteArray* line);
    void parse();
    void parseStatusLine(const QByteArray& line);
    void parseHeaderLine(const QByteArray& line);
    void headersEnded();
    void parseChunkSize(const QByteArray& line);
    void takeBody(qint64 wanted, State next);
    void appendBody(QByteArrayView bytes);

    State m_state = State::StatusLine;
    QByteArray m_buffer;
    int m_status = -1;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_remaining = 0;
    std::function<bool(QByteArrayView)> m_sink;
};
