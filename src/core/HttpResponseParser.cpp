/*
 * Parses a response pushed in pieces: feed appends to m_buffer, and parse runs a state loop that
 * consumes whole lines or counted body bytes, returning when it needs more data or reaches Done or
 * Invalid. Header pairs are kept in order and searched case-insensitively. Body bytes pass through
 * appendBody to the sink or to m_body. A body with no length ends only when connectionClosed is
 * called.
 */
#include "core/HttpResponseParser.h"

#include <algorithm>

namespace {

bool isInterim(int status)
{
    return status >= 100 && status < 200;
}

} // namespace

// The first header of that name wins, and a missing one gives an empty value, the same as an empty
// header.
QByteArray HttpResponseParser::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HttpResponseParser::feed(QByteArrayView data)
{
    // Bytes fed after Done or Invalid are dropped.
    if (m_state == State::Done || m_state == State::Invalid)
        return;
    m_buffer.append(data);
    parse();
}

void HttpResponseParser::connectionClosed()
{
    if (m_state == State::BodyToClose) {
        appendBody(m_buffer);
        m_buffer.clear();
        // A sink that refused the last bytes has set Invalid, which must not be overwritten with
        // Done.
        if (m_state == State::BodyToClose)
            m_state = State::Done;
    }
}

bool HttpResponseParser::takeLine(QByteArray* line)
{
    const qsizetype end = m_buffer.indexOf('\n');
    // The limit applies to one unfinished line: a buffer over MaxHeaderBytes with no line end
    // makes the response invalid.
    if (end < 0) {
        if (m_buffer.size() > MaxHeaderBytes)
            m_state = State::Invalid;
        return false;
    }
    *line = m_buffer.left(end);
    // Dropping the CR accepts both CRLF and bare LF line ends.
    if (line->endsWith('\r'))
        line->chop(1);
    m_buffer.remove(0, end + 1);
    return true;
}

void HttpResponseParser::parse()
{
    QByteArray line;
    // Each case either consumes input and moves to a new state before looping, or returns to wait
    // for more bytes.
    for (;;) {
        switch (m_state) {
        case State::StatusLine:
            if (!takeLine(&line))
                return;
            parseStatusLine(line);
            break;
        case State::Headers:
        case State::Trailers:
            if (!takeLine(&line))
                return;
            if (!line.isEmpty())
                parseHeaderLine(line);
            else if (m_state == State::Trailers)
                m_state = State::Done;
            else
                headersEnded();
            break;
        case State::Body:
            // With Content-Length 0, no bytes are taken, m_remaining is already 0, and the state
            // goes straight to Done.
            takeBody(m_remaining, State::Done);
            if (m_state == State::Body)
                return;
            break;
        case State::BodyToClose:
            appendBody(m_buffer);
            m_buffer.clear();
            return;
        case State::ChunkSize:
            if (!takeLine(&line))
                return;
            parseChunkSize(line);
            break;
        case State::ChunkData:
            takeBody(m_remaining, State::ChunkDataEnd);
            if (m_state == State::ChunkData)
                return;
            break;
        case State::ChunkDataEnd:
            if (!takeLine(&line))
                return;
            // The chunk data must be followed by an empty line; anything else is invalid.
            m_state = line.isEmpty() ? State::ChunkSize : State::Invalid;
            break;
        case State::Done:
        case State::Invalid:
            return;
        }
    }
}

void HttpResponseParser::parseStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK"; the reason phrase may be empty.
    if (!line.startsWith("HTTP/1.")) {
        m_state = State::Invalid;
        return;
    }
    // For "HTTP/1.1 200 OK": codeStart is 8, rest is "200 OK", codeEnd is 3, the status is 200 and
    // the reason is "OK". "HTTP/1.1 204" gives an empty reason.
    const qsizetype codeStart = line.indexOf(' ');
    const QByteArray rest = line.mid(codeStart + 1);
    const qsizetype codeEnd = rest.indexOf(' ');
    bool ok = false;
    const int status = rest.left(codeEnd < 0 ? rest.size() : codeEnd).toInt(&ok);
    if (codeStart < 0 || !ok || status < 100 || status > 999) {
        m_state = State::Invalid;
        return;
    }
    m_status = status;
    m_reason = codeEnd < 0 ? QByteArray() : rest.mid(codeEnd + 1);
    // Clearing drops the headers of a skipped 1xx response, so they never mix with the final one.
    m_headers.clear();
    m_state = State::Headers;
}

void HttpResponseParser::parseHeaderLine(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        m_state = State::Invalid;
        return;
    }
    // Trailer lines must have a colon but are not stored.
    if (m_state == State::Headers)
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

void HttpResponseParser::headersEnded()
{
    if (isInterim(m_status)) {
        m_state = State::StatusLine; // the final response follows
        return;
    }
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    // Chunked wins over Content-Length, and "gzip, chunked" also counts.
    if (header("Transfer-Encoding").toLower().trimmed().endsWith("chunked")) {
        m_state = State::ChunkSize;
        return;
    }
    const QByteArray length = header("Content-Length");
    if (length.isEmpty()) {
        m_state = State::BodyToClose;
        return;
    }
    bool ok = false;
    m_remaining = length.toLongLong(&ok);
    // A length such as "abc" or "-1" makes the response invalid.
    m_state = ok && m_remaining >= 0 ? State::Body : State::Invalid;
}

void HttpResponseParser::parseChunkSize(const QByteArray& line)
{
    const qsizetype extension = line.indexOf(';');
    bool ok = false;
    // The size is hex with extensions cut off, so "1a;x=y" gives 26; a size of 0 leads to the
    // trailers, which end at an empty line.
    m_remaining = line.left(extension < 0 ? line.size() : extension).trimmed().toLongLong(&ok, 16);
    if (!ok || m_remaining < 0)
        m_state = State::Invalid;
    else
        m_state = m_remaining == 0 ? State::Trailers : State::ChunkData;
}

void HttpResponseParser::takeBody(qint64 wanted, State next)
{
    // Only what is buffered is taken; m_remaining keeps the rest owed for later feeds.
    const qsizetype taken = qsizetype(std::min<qint64>(wanted, m_buffer.size()));
    appendBody(QByteArrayView(m_buffer.constData(), taken));
    m_buffer.remove(0, taken);
    m_remaining -= taken;
    if (m_remaining == 0 && m_state != State::Invalid)
        m_state = next;
}

void HttpResponseParser::appendBody(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Bodies of non-2xx answers always stay in memory, even when a sink is set.
    if (!m_sink || m_status < 200 || m_status >= 300) {
        m_body.append(bytes);
        return;
    }
    if (!m_sink(bytes))
        m_state = State::Invalid;
}
