/*
 * Builds an in-memory JPEG of the given size filled with one colour, for tests that need real
 * picture bytes.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A small JPEG picture of one colour.
inline QByteArray jpegBytes(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}
