/*
 * Checks a release against the publisher's Ed25519 keys through OpenSSL. The version, file name
 * and SHA-256 are laid out in one fixed text, and a valid signature over that text by any listed
 * key is accepted. It also screens a release's file name before that name is used inside the
 * program directory.
 */
#include "update/UpdateSignature.h"

#include <memory>
#include <openssl/evp.h>

// Each field sits on its own line after a fixed first line, with the digest as lower-case hex.
// Signer and verifier must build identical bytes, so changing this layout invalidates every
// existing signature.
QByteArray UpdateSignature::signedText(const QString& version, const QString& fileName,
                                       const QByteArray& sha256)
{
    return "quillory-update\nversion=" + version.toUtf8() + "\nfile=" + fileName.toUtf8() +
           "\nsha256=" + sha256.toHex() + '\n';
}

bool UpdateSignature::verify(const QList<QByteArray>& publicKeys, const QString& version,
                             const QString& fileName, const QByteArray& sha256,
                             const QString& signatureHex)
{
    const QByteArray signature = QByteArray::fromHex(signatureHex.trimmed().toLatin1());
    // fromHex skips characters that are not hex digits, so the decoded bytes are turned back into
    // hex and compared with the lower-cased input. This rejects text with stray characters or an
    // odd length.
    if (signature.size() != 64 || signature.toHex() != signatureHex.trimmed().toLower().toLatin1())
        return false; // not 128 hex digits
    const QByteArray message = signedText(version, fileName, sha256);
    // Each key gets a fresh key object and context. A key OpenSSL refuses, such as one that is not
    // 32 bytes long, is skipped rather than failing the whole check, and an empty key list gives
    // false.
    for (const QByteArray& key : publicKeys) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(key.constData()),
                                        size_t(key.size())),
            &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
        // Ed25519 takes no separate digest, hence the null digest here and the one-shot
        // EVP_DigestVerify over the whole message.
        if (!publicKey || !context ||
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
            continue;
        if (EVP_DigestVerify(context.get(),
                             reinterpret_cast<const unsigned char*>(signature.constData()),
                             size_t(signature.size()),
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             size_t(message.size())) == 1)
            return true;
    }
    return false;
}

bool UpdateSignature::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // The 255 limit counts UTF-16 code units, not bytes on disk.
    return name.size() <= 255;
}
