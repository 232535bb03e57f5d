#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

struct evp_pkey_st;

// A Google Cloud service account, as its JSON key file in the data folder describes it: who
// it is, its project, where tokens are asked for, and its private key, kept only as OpenSSL's
// key (the file's text is not kept).
//
// The file is refused (problem() says why, naming the file) when its name could reach another
// folder, when other users may read or change it, or when it lacks what a token needs.
class GoogleServiceAccount
{
public:
    static constexpr qint64 MaxKeyFileBytes = 64 * 1024;
    static constexpr qint64 AssertionLifetimeSeconds = 3600; // the longest Google accepts
    static constexpr const char* Scope = "https://www.googleapis.com/auth/indexing";
    static constexpr const char* DefaultTokenUri = "https://oauth2.googleapis.com/token";

    GoogleServiceAccount(const QString& dataFolder, const QString& fileName);
    ~GoogleServiceAccount();
    GoogleServiceAccount(const GoogleServiceAccount&) = delete;
    GoogleServiceAccount& operator=(const GoogleServiceAccount&) = delete;

    // Why the key file cannot be used, in English; empty when it can.
    QString problem() const { return m_problem; }
    QString fileName() const { return m_fileName; }
    QString path() const { return m_path; }
    QString projectId() const { return m_projectId; }
    QString clientEmail() const { return m_clientEmail; }
    QUrl tokenUri() const { return m_tokenUri; }

    // A name a line may give: a plain file name, no folder in it.
    static bool isPlainFileName(const QString& fileName);

    // The signed JWT (RS256) that asks for an access token to the Indexing API, issued at `now`.
    // Empty when signing failed.
    QByteArray signedAssertion(const QDateTime& now) const;
    // The token request's form body for the assertion.
    static QByteArray tokenRequestBody(const QByteArray& assertion);

private:
    void load(const QString& dataFolder);
    void refuse(const QString& why);

    struct KeyFree
    {
        void operator()(evp_pkey_st* key) const;
    };

    QString m_fileName;
    QString m_path;
    QString m_problem;
    QString m_projectId;
    QString m_clientEmail;
    QUrl m_tokenUri;
    std::unique_ptr<evp_pkey_st, KeyFree> m_key;
};
