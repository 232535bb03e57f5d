/*
 * Loads a service account's JSON key file from the data folder when the object is built, checking
 * in turn the file's name, whether it exists, its permissions, its size, its JSON fields and its
 * key type. The first check that fails is recorded through refuse, which also drops any key. When
 * every check passes, the RSA private key is kept as an OpenSSL key, and the file's text and PEM
 * buffers are overwritten with zeros after use. signedAssertion signs an RS256 JWT with that key,
 * and tokenRequestBody wraps the JWT into the token request's form body. After a refusal there is
 * no key, so assertions come back empty.
 */
#include "push/engines/GoogleServiceAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// JWT parts are base64url with the '=' padding left off, so they carry no characters a form or a
// URL would need escaped.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The file's permission bits for its group and for others, as chmod writes them.
int groupAndOtherBits(QFileDevice::Permissions permissions)
{
    int bits = 0;
    const QFileDevice::Permission flags[] = {QFileDevice::ReadGroup,  QFileDevice::WriteGroup,
                                             QFileDevice::ExeGroup,   QFileDevice::ReadOther,
                                             QFileDevice::WriteOther, QFileDevice::ExeOther};
    // Each value is chmod's octal bit for the flag at the same index; for a 0644 file, group read
    // gives 040 and other read gives 04, so the result is 044.
    const int values[] = {040, 020, 010, 04, 02, 01};
    for (int i = 0; i < 6; ++i) {
        if (permissions.testFlag(flags[i]))
            bits |= values[i];
    }
    return bits;
}

} // namespace

// Out of line, so the header needs only the forward-declared evp_pkey_st and not OpenSSL's
// headers.
void GoogleServiceAccount::KeyFree::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

GoogleServiceAccount::GoogleServiceAccount(const QString& dataFolder, const QString& fileName)
    : m_fileName(fileName)
{
    // All checking happens here, so problem() is final once construction returns.
    load(dataFolder);
}

GoogleServiceAccount::~GoogleServiceAccount() = default;

// Any "..", even inside a name such as "a..json", is refused along with either separator and a
// NUL, so the joined path cannot leave the data folder.
bool GoogleServiceAccount::isPlainFileName(const QString& fileName)
{
    return !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\') &&
           !fileName.contains(QStringLiteral("..")) && !fileName.contains(QChar(0));
}

// Clearing the key makes every later signedAssertion return empty, even if a key had already been
// read.
void GoogleServiceAccount::refuse(const QString& why)
{
    m_problem = why;
    m_key.reset();
}

// Each check returns as soon as it refuses, so problem() names only the first fault found.
void GoogleServiceAccount::load(const QString& dataFolder)
{
    if (m_fileName.isEmpty()) {
        refuse(QStringLiteral("the push URL names no service account key file (key_file=<name>"
                              ".json, a file in the data folder)"));
        return;
    }
    // The line is outside input: it names a file of the data folder, nothing elsewhere.
    if (!isPlainFileName(m_fileName)) {
        refuse(QStringLiteral("the key file name \"%1\" is not a plain file name in the data "
                              "folder (no \"/\", \"\\\" or \"..\")")
                   .arg(m_fileName));
        return;
    }
    if (dataFolder.isEmpty()) {
        refuse(QStringLiteral("the key file %1 cannot be found: no data folder is known")
                   .arg(m_fileName));
        return;
    }
    m_path = QDir(dataFolder).filePath(m_fileName);
    const QFileInfo info(m_path);
    if (!info.isFile()) {
        refuse(QStringLiteral("the key file %1 was not found in the data folder").arg(m_path));
        return;
    }
    // arg(bits, 2, 8, '0') prints octal padded to two digits; with the "0" before %2, bits 044
    // reads "0044", and bits 04 reads "004".
    if (const int bits = groupAndOtherBits(info.permissions())) {
        refuse(QStringLiteral("the key file %1 can be used by other users (group/other "
                              "permissions 0%2): it holds a private key; make it private with "
                              "chmod 600")
                   .arg(m_path)
                   .arg(bits, 2, 8, QChar(u'0')));
        return;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(
            QStringLiteral("the key file %1 cannot be read: %2").arg(m_path, file.errorString()));
        return;
    }
    // Reading one byte past the limit shows that a file is oversized without reading all of it.
    QByteArray text = file.read(MaxKeyFileBytes + 1);
    if (text.size() > MaxKeyFileBytes) {
        refuse(QStringLiteral("the key file %1 is larger than a service account key (over %2 "
                              "bytes)")
                   .arg(m_path)
                   .arg(MaxKeyFileBytes));
        return;
    }
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    // The text holds the private key; it is zeroed as soon as it has been parsed.
    text.fill('\0');
    const QString type = json.value(QStringLiteral("type")).toString();
    m_projectId = json.value(QStringLiteral("project_id")).toString();
    m_clientEmail = json.value(QStringLiteral("client_email")).toString();
    QByteArray pem = json.value(QStringLiteral("private_key")).toString().toUtf8();
    const QString tokenUri = json.value(QStringLiteral("token_uri")).toString();
    m_tokenUri = QUrl(tokenUri.isEmpty() ? QString::fromLatin1(DefaultTokenUri) : tokenUri);
    // A file that is not valid JSON, or not a JSON object, gives an empty object. A missing "type"
    // is tolerated, but any other type than "service_account" is refused.
    if (json.isEmpty() || (!type.isEmpty() && type != QStringLiteral("service_account"))) {
        refuse(QStringLiteral("the key file %1 is not a service account's JSON key").arg(m_path));
        return;
    }
    QStringList missing;
    if (m_projectId.isEmpty())
        missing.append(QStringLiteral("project_id"));
    if (m_clientEmail.isEmpty())
        missing.append(QStringLiteral("client_email"));
    if (pem.isEmpty())
        missing.append(QStringLiteral("private_key"));
    if (!missing.isEmpty()) {
        refuse(QStringLiteral("the key file %1 has no %2").arg(m_path, missing.join(u", ")));
        return;
    }
    // The memory BIO reads pem's bytes where they are, so it is freed before pem is zeroed.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    pem.fill('\0');
    m_key.reset(key);
    // Only RSA keys pass, because the assertion is always signed as RS256.
    if (!m_key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        refuse(QStringLiteral("the key file %1 holds no RSA private key that can be read")
                   .arg(m_path));
}

QByteArray GoogleServiceAccount::signedAssertion(const QDateTime& now) const
{
    if (!m_key)
        return {};
    // Both times are whole seconds since the epoch; exp is iat plus AssertionLifetimeSeconds, for
    // example 1000 and 4600.
    const qint64 issuedAt = now.toSecsSinceEpoch();
    const QJsonObject claims{
        {QStringLiteral("iss"), m_clientEmail},
        {QStringLiteral("scope"), QString::fromLatin1(Scope)},
        {QStringLiteral("aud"), m_tokenUri.toString()},
        {QStringLiteral("iat"), issuedAt},
        {QStringLiteral("exp"), issuedAt + AssertionLifetimeSeconds},
    };
    // The signing input is the fixed header and the compact claims, each encoded as base64url and
    // joined by a dot.
    const QByteArray signingInput = base64Url(QByteArrayLiteral(R"({"alg":"RS256","typ":"JWT"})")) +
                                    '.' +
                                    base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    size_t size = 0;
    // The first EVP_DigestSign call, given a null buffer, only reports the largest signature size.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(signingInput.constData()),
                       size_t(signingInput.size())) != 1)
        return {};
    QByteArray signature(qsizetype(size), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(signingInput.constData()),
                       size_t(signingInput.size())) != 1)
        return {};
    // The second call may write fewer bytes than the size it reported, so the buffer is cut to the
    // length actually written.
    signature.truncate(qsizetype(size));
    return signingInput + '.' + base64Url(signature);
}

QByteArray GoogleServiceAccount::tokenRequestBody(const QByteArray& assertion)
{
    // The assertion is base64url and dots only: nothing in it needs escaping in a form.
    return QByteArrayLiteral("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer"
                             "&assertion=") +
           assertion;
}
