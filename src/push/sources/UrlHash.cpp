/*
 * Hashes the URL's UTF-8 bytes with XXH3, its implementation compiled inline here.
 */
#include "push/sources/UrlHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

std::uint64_t urlHash(QByteArrayView utf8Url)
{
    return XXH3_64bits(utf8Url.data(), size_t(utf8Url.size()));
}
