#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <vector>

// A push interface that speaks IndexNow instead of Baidu's protocol: an endpoint whose path
// ends in "/indexnow", with the site's key (and optionally the key file's address) in its
// query, as an interface line names it:
//
//   https://api.indexnow.org/indexnow?key=<key>&keyLocation=https://www.example.com/<key>.txt
//
// The key and its location go into the JSON body of a submission, never into the address.
class IndexNowEndpoint
{
public:
    static constexpr qsizetype BatchSize = 10000; // URLs per submission, as the protocol allows

    enum class Outcome
    {
        Accepted,      // 200, 202
        Misconfigured, // 403 (key not valid), 422 (URLs not of the host, key malformed)
        SlowDown,      // 429
        Failed,        // anything else: the network, the engine
    };

    static bool isEndpoint(const QString& pushUrl);
    explicit IndexNowEndpoint(const QString& pushUrl);

    QString key() const { return m_key; }
    // Where submissions go: the endpoint without the key and its location.
    QUrl submitUrl() const { return m_submitUrl; }
    // keyLocation, or https://<host>/<key>.txt.
    QUrl keyFileUrl(const QString& host) const;
    bool hasKeyLocation() const { return !m_keyLocation.isEmpty(); }
    // The host the URLs must belong to: keyLocation's, else the given (the list's first URL's).
    QString siteHost(const QString& firstUrlHost) const;
    // The history's and the log's name for this engine: it has no site or type in its address.
    QString historyKey() const;

    QByteArray body(const QString& host, const std::vector<QByteArrayView>& utf8Urls) const;
    static QString hostOf(QByteArrayView utf8Url);
    static Outcome outcome(int responseCode);
    // The key file holds the key on a line of its own (white space around it aside).
    static bool keyFileHoldsKey(const QByteArray& keyFile, const QString& key);

private:
    QUrl m_submitUrl;
    QString m_key;
    QString m_keyLocation;
};
