#pragma once

#include "core/NetworkSettings.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

// How this copy finds and trusts its updates. Built in, with the program's settings
// (ProgramSettings) able to point elsewhere, for self-hosting and tests:
//   config_url        the configuration file's address, in plain text
//   config_key        the key text that deciphers the built-in address
//   update_public_key another publisher's Ed25519 public key (64 hex digits)
//   ca_certificates   a PEM file of certificate authorities to trust besides the system's
// and the network settings of every request (NetworkSettings).
struct UpdateSettings
{
    // "https://updates.example.com/quillory/config/Config.ini", enciphered under key size 0.
    static constexpr const char* StoredConfigAddress =
        "54392F2AEDC77E3445A9AB0E20E16C48345D6F689E3863E80C7FE2B2C04CFDBA"
        "AB7DBACFD4B28A3FF92BD7D3853D8518165F24598952A4D264BDAEBED69FF5A077";
    static constexpr const char* DefaultConfigKey = "qly";
    // The publisher's Ed25519 public key (a build may give its own: QUILLORY_UPDATE_PUBLIC_KEY).
    static constexpr const char* BuiltInPublicKey = QUILLORY_UPDATE_PUBLIC_KEY;

    QString configAddress;        // deciphered, or from the settings file
    QList<QByteArray> publicKeys; // raw 32-byte keys
    QList<QSslCertificate> extraCaCertificates;
    NetworkSettings network;

    // Reads quillory.ini from appDir (with trailing separator); throws nothing.
    static UpdateSettings load(const QString& appDir);
};
