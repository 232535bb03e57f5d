#pragma once

#include <QByteArrayView>

#include <cstdint>

// The 64-bit hash a URL is known by in lists and in the push history: XXH3 of its UTF-8 text.
std::uint64_t urlHash(QByteArrayView utf8Url);
