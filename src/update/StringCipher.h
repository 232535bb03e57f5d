#pragma once

#include "core/QuilloryError.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The cipher's own error.
class EAESError : public QuilloryError
{
public:
    using QuilloryError::QuilloryError;
};

// The string cipher that keeps the configuration address out of plain sight: AES (OpenSSL's,
// ECB, no padding of its own) over zero-padded blocks, wrapped as upper-case hexadecimal text.
//
// Key size 0, 1, 2 selects AES-128, -192, -256; the key block is the key text's US-ASCII bytes,
// cut or zero-padded. Any other key size selects no cipher: both text functions give the empty
// text. Line-break styles: 0 CR LF, 1 LF, 2 CR, 3 none, others like 1.
namespace StringCipher {

QString EncipherText(const QString& text, const QString& key, int keySize,
                     bool normaliseText = false, int textStyle = 0, bool normaliseKey = false,
                     int keyStyle = 0);
// Keeps the zero bytes of the padding as NUL characters at the end. Throws EAESError.
QString DecipherText(const QString& hex, const QString& key, int keySize,
                     bool normaliseResult = false, int resultStyle = 0, bool normaliseKey = false,
                     int keyStyle = 0);
QString NormaliseLineBreaks(const QString& text, int style);
QByteArray HexToBytes(QStringView text);
// The key block for a key size; empty for "no cipher".
QByteArray KeyBlock(const QString& key, int keySize);

// count 0: the whole source, from its start; otherwise at most count bytes from where it is.
// The key block's length (16, 24, 32) selects the AES variant. Throw EAESError (and
// "Stream read error"/"Stream write error" as QuilloryError).
void EncipherStream(QIODevice& source, qint64 count, const QByteArray& keyBlock,
                    QIODevice& destination);
void DecipherStream(QIODevice& source, qint64 count, const QByteArray& keyBlock,
                    QIODevice& destination);

} // namespace StringCipher
