#pragma once

#include <QByteArray>

// The bytes as a gzip file (zlib's deflate with a gzip header), for the peers of the tests.
QByteArray gzip(const QByteArray& bytes);
