/*
 * Builds UpdateSettings from the program's settings file, falling back to built-in values. A plain
 * config_url wins; otherwise the stored address is deciphered with config_key or the default key.
 * Public keys and certificate authorities are taken from both sources, and the network settings
 * come from the same file.
 */
#include "update/UpdateSettings.h"

#include "core/ProgramSettings.h"
#include "update/StringCipher.h"

#include <QDir>
#include <QFile>

namespace {

// Only a key of exactly 32 bytes is kept. Any other length, including empty or malformed hex,
// gives an empty array, which the loop below skips.
QByteArray rawKey(const QString& hex)
{
    const QByteArray key = QByteArray::fromHex(hex.trimmed().toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

} // namespace

UpdateSettings UpdateSettings::load(const QString& appDir)
{
    const ProgramSettings file = ProgramSettings::load(appDir);
    const auto setting = [&file](const char* key) { return file.value(key); };
    UpdateSettings settings;
    settings.configAddress = setting("config_url");
    if (settings.configAddress.isEmpty()) {
        QString key = setting("config_key");
        if (key.isEmpty())
            key = QString::fromLatin1(DefaultConfigKey);
        try {
            const QString text =
                StringCipher::DecipherText(QString::fromLatin1(StoredConfigAddress), key, 0);
            // Deciphering keeps the zero padding as NUL characters, so the address is cut at the
            // first one. When there is no NUL, indexOf gives -1 and left keeps the whole text.
            settings.configAddress = text.left(text.indexOf(QChar(0)));
        } catch (const EAESError&) {
            // no address: every fetch fails, as with an unreachable server
        }
    }
    // The built-in key comes first and a settings key is added beside it rather than replacing it,
    // so a signature by either is accepted.
    for (const QString& hex :
         {QString::fromLatin1(BuiltInPublicKey), setting("update_public_key")}) {
        const QByteArray key = rawKey(hex);
        if (!key.isEmpty())
            settings.publicKeys.append(key);
    }
    const QString authorities = setting("ca_certificates");
    if (!authorities.isEmpty())
        settings.extraCaCertificates = QSslCertificate::fromPath(
            QDir::isAbsolutePath(authorities) ? authorities : appDir + authorities);
    settings.network = NetworkSettings::fromProgramSettings(file);
    return settings;
}
