#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The publisher's signature over a release: Ed25519 over one canonical text made of the
// published version, the file name and the SHA-256 of the file's bytes.
namespace UpdateSignature {

QByteArray signedText(const QString& version, const QString& fileName, const QByteArray& sha256);

// True when signatureHex (128 hex digits) is a valid signature by one of the raw 32-byte keys.
bool verify(const QList<QByteArray>& publicKeys, const QString& version, const QString& fileName,
            const QByteArray& sha256, const QString& signatureHex);

// A plain file name for the program directory: not empty, not "." or "..", no separator, no
// NUL or control character.
bool isPlainFileName(const QString& name);

} // namespace UpdateSignature
