#pragma once

#include <QByteArrayView>
#include <QStringView>

class QUrl;

// What counts as a web address wherever one is taken: http or https, in any case.
namespace HttpAddress {

// The length of "http://" or "https://" (any case) at the start of the text, else 0.
qsizetype schemeLength(QByteArrayView text);
qsizetype schemeLength(QStringView text);

// Whether the text starts with "http://" or "https://" (any case).
inline bool hasScheme(QStringView text)
{
    return schemeLength(text) > 0;
}

// An absolute http or https address as written: the scheme, then a host (not "/", "?" or "#"
// right after "//"), and no control character (below U+0020, or U+007F) anywhere, which would
// break a line-based URL list.
bool isAddress(QByteArrayView text);
bool isAddress(QStringView text);

// A parsed address that can be fetched: valid, http or https, with a host.
bool isAddress(const QUrl& url);

} // namespace HttpAddress
