/*
 * Turns text into upper-case hexadecimal AES ciphertext and back, and runs the same block cipher
 * over any pair of QIODevices. Text goes through optional line-break normalisation, the ANSI code
 * page encoding and an in-memory QBuffer pair into the stream routines. These cut the data into
 * 16-byte blocks and zero-pad the last one; deciphering goes the other way, starting from
 * hexadecimal. A key size maps to a key block, whose length in turn selects AES-128, -192 or -256,
 * and one BlockCipher context serves every block of a call.
 */
#include "update/StringCipher.h"

#include "core/AnsiCodePage.h"

#include <QBuffer>
#include <QIODevice>

#include <memory>
#include <openssl/evp.h>

namespace {

// AES works on 16-byte blocks whatever the key length; every read, write and pad below is counted
// in these.
constexpr qint64 BlockSize = 16;

// Any length but 16, 24 or 32 throws, so a key block of another length fails before any byte is
// read.
const EVP_CIPHER* cipherFor(const QByteArray& keyBlock)
{
    switch (keyBlock.size()) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        throw EAESError(QStringLiteral("Invalid key size"));
    }
}

// One cipher context with the key expanded once, for all blocks of a call.
class BlockCipher
{
public:
    // Padding is switched off because each call passes exactly one whole block, and OpenSSL's own
    // padding would hold back the last block when decrypting. No IV is given because ECB uses
    // none.
    BlockCipher(const QByteArray& keyBlock, bool encrypt) : m_context(EVP_CIPHER_CTX_new())
    {
        const auto* key = reinterpret_cast<const unsigned char*>(keyBlock.constData());
        if (!m_context ||
            EVP_CipherInit_ex(m_context.get(), cipherFor(keyBlock), nullptr, key, nullptr,
                              encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_context.get(), 0) != 1)
            throw EAESError(QStringLiteral("Cannot set up the cipher"));
    }

    QByteArray block(const QByteArray& in)
    {
        QByteArray out(BlockSize, '\0');
        int written = 0;
        // In ECB with padding off, one full block in must give exactly one block out; anything
        // else is treated as a failure.
        if (EVP_CipherUpdate(m_context.get(), reinterpret_cast<unsigned char*>(out.data()),
                             &written, reinterpret_cast<const unsigned char*>(in.constData()),
                             int(BlockSize)) != 1 ||
            written != BlockSize)
            throw EAESError(QStringLiteral("Cannot run the cipher"));
        return out;
    }

private:
    struct Free
    {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> m_context;
};

// Count 0 rewinds and takes the whole device, so a 40-byte buffer read halfway still gives 40. A
// nonzero count is clipped to what is left after the current position: asking for 100 with 30 left
// gives 30.
qint64 settleCount(QIODevice& source, qint64 count)
{
    if (count == 0) {
        source.seek(0);
        return source.size();
    }
    return std::min(count, source.size() - source.pos());
}

// A short read throws rather than letting a partial block reach the cipher.
QByteArray readExactly(QIODevice& source, qint64 size)
{
    const QByteArray bytes = source.read(size);
    if (bytes.size() != size)
        throw QuilloryError(QStringLiteral("Stream read error"));
    return bytes;
}

void writeAll(QIODevice& destination, const QByteArray& bytes)
{
    if (destination.write(bytes) != bytes.size())
        throw QuilloryError(QStringLiteral("Stream write error"));
}

QByteArray toPlainBytes(const QString& text)
{
    return AnsiCodePage::encode(text);
}

} // namespace

// Key size 0, 1, 2 gives 16, 24, 32 bytes. Longer key text is cut and shorter text is zero-padded,
// so a 3-character key at size 0 gives its 3 bytes and 13 zeros. An out-of-range size gives the
// empty block that the text functions treat as no cipher.
QByteArray StringCipher::KeyBlock(const QString& key, int keySize)
{
    if (keySize < 0 || keySize > 2)
        return {};
    QByteArray block(16 + 8 * keySize, '\0');
    // US-ASCII: one byte per character; what it cannot hold becomes "?".
    QByteArray ascii;
    for (const QChar c : key)
        ascii += c.unicode() < 0x80 ? char(c.unicode()) : '?';
    std::copy_n(ascii.constData(), std::min(ascii.size(), block.size()), block.data());
    return block;
}

void StringCipher::EncipherStream(QIODevice& source, qint64 count, const QByteArray& keyBlock,
                                  QIODevice& destination)
{
    qint64 remaining = settleCount(source, count);
    if (remaining == 0)
        return;
    BlockCipher cipher(keyBlock, true);
    while (remaining >= BlockSize) {
        writeAll(destination, cipher.block(readExactly(source, BlockSize)));
        remaining -= BlockSize;
    }
    // The tail is zero-padded to a full block, so 20 input bytes produce 32 output bytes; padding
    // zeros cannot be told apart from data zeros afterwards.
    if (remaining > 0) {
        QByteArray last = readExactly(source, remaining);
        last.append(BlockSize - remaining, '\0');
        writeAll(destination, cipher.block(last));
    }
}

void StringCipher::DecipherStream(QIODevice& source, qint64 count, const QByteArray& keyBlock,
                                  QIODevice& destination)
{
    qint64 remaining = settleCount(source, count);
    if (remaining == 0)
        return;
    // Enciphering always writes whole blocks, so a length that is not a multiple of 16 cannot have
    // come from EncipherStream.
    if (remaining % BlockSize != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    BlockCipher cipher(keyBlock, false);
    for (; remaining > 0; remaining -= BlockSize)
        writeAll(destination, cipher.block(readExactly(source, BlockSize)));
}

// Every CR LF, LF CR and lone CR first collapses to LF, then LF is rewritten in the chosen style,
// so mixed input comes out uniform. Text without any break is returned unchanged.
QString StringCipher::NormaliseLineBreaks(const QString& text, int style)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString result = text;
    // The pairs are replaced before the lone CR, so that CR LF becomes one break rather than two.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    switch (style) {
    case 0:
        result.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        break;
    case 2:
        result.replace(u'\n', u'\r');
        break;
    case 3:
        result.remove(u'\n');
        break;
    default:
        break;
    }
    return result;
}

QByteArray StringCipher::HexToBytes(QStringView text)
{
    const auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    QByteArray bytes;
    // Characters are read two at a time. An odd length leaves a final one-character piece taken as
    // a single digit, so "ABC" gives 0xAB then 0x0C.
    for (qsizetype at = 0; at < text.size(); at += 2) {
        const QStringView piece = text.mid(at, 2);
        int value = 0;
        bool isNumber = true;
        for (const QChar c : piece) {
            const int d = digit(c);
            isNumber = isNumber && d >= 0;
            value = value * 16 + d;
        }
        // For example, "ABzzCD" gives only 0xCD, because the bad piece empties what was collected
        // before it.
        if (isNumber)
            bytes.append(char(value));
        else
            bytes.clear(); // a piece that is no number discards what came before
    }
    return bytes;
}

namespace {

using StreamRoutine = void (*)(QIODevice&, qint64, const QByteArray&, QIODevice&);

// Runs a stream routine over all of `in`, in memory.
QByteArray runOver(StreamRoutine routine, QByteArray in, const QByteArray& keyBlock)
{
    // Both buffers wrap local arrays, and count 0 makes the routine take all of in from its start.
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    routine(source, 0, keyBlock, destination);
    return out;
}

QByteArray keyBlockFor(const QString& key, int keySize, bool normaliseKey, int keyStyle)
{
    return StringCipher::KeyBlock(
        normaliseKey ? StringCipher::NormaliseLineBreaks(key, keyStyle) : key, keySize);
}

} // namespace

QString StringCipher::EncipherText(const QString& text, const QString& key, int keySize,
                                   bool normaliseText, int textStyle, bool normaliseKey,
                                   int keyStyle)
{
    const QByteArray keyBlock = keyBlockFor(key, keySize, normaliseKey, keyStyle);
    if (keyBlock.isEmpty())
        return {};
    // Line breaks are normalised before encoding, so the chosen style becomes part of what is
    // enciphered.
    const QByteArray plain =
        toPlainBytes(normaliseText ? NormaliseLineBreaks(text, textStyle) : text);
    // Each byte becomes two upper-case hex digits: 20 bytes of text give 32 enciphered bytes and
    // 64 characters.
    return QString::fromLatin1(runOver(&EncipherStream, plain, keyBlock).toHex().toUpper());
}

QString StringCipher::DecipherText(const QString& hex, const QString& key, int keySize,
                                   bool normaliseResult, int resultStyle, bool normaliseKey,
                                   int keyStyle)
{
    const QByteArray keyBlock = keyBlockFor(key, keySize, normaliseKey, keyStyle);
    if (keyBlock.isEmpty())
        return {};
    // Invalid hex is not rejected here, because HexToBytes drops it. A leftover length that is not
    // a multiple of 16 then throws EAESError from DecipherStream.
    const QString text = AnsiCodePage::decode(runOver(&DecipherStream, HexToBytes(hex), keyBlock));
    return normaliseResult ? NormaliseLineBreaks(text, resultStyle) : text;
}
