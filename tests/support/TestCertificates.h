#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

// A throw-away certificate authority and server certificates, made with the openssl tool.
struct TestCertificates
{
    // Makes everything; false when the openssl tool failed.
    bool create();

    QSslCertificate authority; // the test CA
    QSslCertificate server;    // for 127.0.0.1 and localhost, signed by the CA
    QSslKey serverKey;
    QSslCertificate otherHost; // signed by the CA, but for another host name
    QSslKey otherHostKey;
    QSslCertificate selfSigned; // for 127.0.0.1, signed by nobody the client trusts
    QSslKey selfSignedKey;

private:
    bool run(const QStringList& arguments);
    bool issue(const QString& name, const QString& subjectAltName, bool signByAuthority);
    QSslCertificate certificate(const QString& name) const;
    QSslKey key(const QString& name) const;

    QTemporaryDir m_dir;
};
