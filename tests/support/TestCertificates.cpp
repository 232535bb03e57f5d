/*
 * Creates a throw-away certificate authority and three leaf certificates in a temporary folder by
 * running the openssl command-line tool, then loads them as Qt certificates and keys. create()
 * makes the authority first, because issue() signs with its ca.pem and ca.key. Each issue() writes
 * an extension file, makes a key and a signing request, then signs the request either with the
 * authority or with its own key. run() blocks until each command ends, for up to 30 seconds.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>

bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    // A timeout, a failure to start or a nonzero exit all count as failure; the tool's error
    // output is logged.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(u' ')),
                 openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool TestCertificates::issue(const QString& name, const QString& subjectAltName,
                             bool signByAuthority)
{
    QFile extensions(m_dir.filePath(name + u".ext"));
    extensions.open(QIODevice::WriteOnly);
    // The subject names and CA:FALSE reach the certificate only through the -extfile option below.
    extensions.write("subjectAltName=" + subjectAltName.toLatin1() +
                     "\nbasicConstraints=CA:FALSE\n");
    extensions.close();
    if (!run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + u".key", "-subj",
              u"/CN=" + name, "-out", name + u".csr"}))
        return false;
    // Valid for two days from issue, which is enough for a test run.
    QStringList sign{"x509",    "-req",     "-in",          name + u".csr", "-days",       "2",
                     "-sha256", "-extfile", name + u".ext", "-out",         name + u".pem"};
    if (signByAuthority)
        sign << "-CA"
             << "ca.pem"
             << "-CAkey"
             << "ca.key"
             << "-CAcreateserial";
    else
        sign << "-signkey" << name + u".key";
    return run(sign);
}

QSslCertificate TestCertificates::certificate(const QString& name) const
{
    // The first certificate in the file, or a null certificate when the file holds none.
    return QSslCertificate::fromPath(m_dir.filePath(name + u".pem")).value(0);
}

QSslKey TestCertificates::key(const QString& name) const
{
    QFile file(m_dir.filePath(name + u".key"));
    file.open(QIODevice::ReadOnly);
    // Read as an unencrypted RSA key, which -nodes guarantees.
    return QSslKey(file.readAll(), QSsl::Rsa);
}

bool TestCertificates::create()
{
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
              "ca.pem", "-days", "2", "-subj", "/CN=Quillory Test CA", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    if (!issue(QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost"), true) ||
        !issue(QStringLiteral("other"), QStringLiteral("DNS:other.invalid"), true) ||
        !issue(QStringLiteral("rogue"), QStringLiteral("IP:127.0.0.1,DNS:localhost"), false))
        return false;
    authority = certificate(QStringLiteral("ca"));
    server = certificate(QStringLiteral("server"));
    serverKey = key(QStringLiteral("server"));
    otherHost = certificate(QStringLiteral("other"));
    otherHostKey = key(QStringLiteral("other"));
    selfSigned = certificate(QStringLiteral("rogue"));
    selfSignedKey = key(QStringLiteral("rogue"));
    // otherHost and its key are loaded but not checked here.
    return !authority.isNull() && !server.isNull() && !serverKey.isNull() && !selfSigned.isNull();
}
