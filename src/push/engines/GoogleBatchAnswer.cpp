#include "push/engines/GoogleBatchAnswer.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <algorithm>
#include <http_parser.h>
#include <memory>
#include <mutex>

namespace {

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GPointer = std::unique_ptr<T, GObjectUnref>;

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// The part's content as it was sent, its transfer encoding undone.
QByteArray contentOf(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPointer<GMimeStream> stream(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, stream.get()) < 0)
        return {};
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return bytes ? QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len))
                 : QByteArray();
}

int onBody(http_parser* parser, const char* at, size_t length)
{
    static_cast<GoogleBatchAnswer::Response*>(parser->data)->body.append(at, qsizetype(length));
    return 0;
}

int onHeadersComplete(http_parser* parser)
{
    static_cast<GoogleBatchAnswer::Response*>(parser->data)->status = int(parser->status_code);
    return 0;
}

} // namespace

std::optional<std::vector<GoogleBatchAnswer::Response>>
GoogleBatchAnswer::split(const QByteArray& contentType, const QByteArray& body)
{
    // The answer's header goes before its body, for GMime to read the boundary from; a header
    // that would end early is no header.
    if (!contentType.trimmed().toLower().startsWith("multipart/") || contentType.contains('\r') ||
        contentType.contains('\n'))
        return std::nullopt;
    initGMime();
    const QByteArray whole = "Content-Type: " + contentType + "\r\n\r\n" + body;
    GPointer<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(whole.constData(), size_t(whole.size())));
    GPointer<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPointer<GMimeObject> object(g_mime_parser_construct_part(parser.get(), nullptr));
    if (!object || !GMIME_IS_MULTIPART(object.get()))
        return std::nullopt;
    GMimeMultipart* multipart = GMIME_MULTIPART(object.get());
    std::vector<Response> responses;
    const int count = g_mime_multipart_get_count(multipart);
    responses.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        GMimeObject* part = g_mime_multipart_get_part(multipart, i);
        Response response;
        if (GMIME_IS_PART(part))
            response = readHttpResponse(contentOf(GMIME_PART(part)));
        if (const char* id = g_mime_object_get_content_id(part))
            response.contentId = QByteArray(id);
        responses.push_back(std::move(response));
    }
    return responses;
}

GoogleBatchAnswer::Response GoogleBatchAnswer::readHttpResponse(const QByteArray& message)
{
    Response response;
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_headers_complete = &onHeadersComplete;
    settings.on_body = &onBody;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &response;
    const size_t size = size_t(message.size());
    const size_t read = http_parser_execute(&parser, &settings, message.constData(), size);
    // The part ends where the response does: that is the end of a body without a length.
    if (read == size && HTTP_PARSER_ERRNO(&parser) == HPE_OK)
        http_parser_execute(&parser, &settings, nullptr, 0);
    return response; // a status line that could not be read leaves the status at -1
}
