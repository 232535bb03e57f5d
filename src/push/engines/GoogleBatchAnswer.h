#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The answer to a Google batch request: a multipart/mixed body whose parts each hold one HTTP
// response (application/http), one per request of the batch. The MIME is split by GMime, each
// response read by http-parser; nothing here parses either by hand.
namespace GoogleBatchAnswer {

struct Response
{
    QByteArray contentId; // the part's Content-ID, without its angle brackets
    int status = -1;      // -1: the part held no HTTP response that could be read
    QByteArray body;
};

// The responses, in the order of the parts; nullopt when the answer is no multipart at all.
// contentType: the answer's Content-Type header (it names the boundary).
std::optional<std::vector<Response>> split(const QByteArray& contentType, const QByteArray& body);

// One HTTP response as it stands in a part: its status and body.
Response readHttpResponse(const QByteArray& message);

} // namespace GoogleBatchAnswer
