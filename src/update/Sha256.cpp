/*
 * Wraps an OpenSSL digest context set to SHA-256. The constructor initialises it, add feeds bytes
 * in pieces, and result finishes it once.
 */
#include "update/Sha256.h"

#include <openssl/evp.h>

void Sha256::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::result()
{
    // Sized to the largest digest OpenSSL makes, then cut to the size it reports, which is 32 for
    // SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size);
    digest.resize(int(size));
    return digest;
}
