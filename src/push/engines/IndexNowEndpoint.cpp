/*
 * Takes an IndexNow push address apart: the key and keyLocation are removed from its query, which
 * leaves the address that submissions go to. The key and location are then used for the JSON body,
 * the key file's address and the host the URLs must belong to. Static helpers map response codes
 * to outcomes and check a fetched key file for the key.
 */
#include "push/engines/IndexNowEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

const QString keyItem = QStringLiteral("key");
const QString keyLocationItem = QStringLiteral("keyLocation");

} // namespace

bool IndexNowEndpoint::isEndpoint(const QString& pushUrl)
{
    const QUrl url(pushUrl);
    return url.isValid() && url.path().endsWith(QStringLiteral("/indexnow"), Qt::CaseInsensitive) &&
           !QUrlQuery(url).queryItemValue(keyItem).isEmpty();
}

IndexNowEndpoint::IndexNowEndpoint(const QString& pushUrl) : m_submitUrl(pushUrl)
{
    QUrlQuery query(m_submitUrl);
    m_key = query.queryItemValue(keyItem, QUrl::FullyDecoded);
    m_keyLocation = query.queryItemValue(keyLocationItem, QUrl::FullyDecoded);
    query.removeAllQueryItems(keyItem);
    query.removeAllQueryItems(keyLocationItem);
    // An empty remaining query is cleared, so "…/indexnow?key=k" becomes "…/indexnow" with no
    // trailing "?", while "…/indexnow?key=k&x=1" keeps "?x=1".
    m_submitUrl.setQuery(query.isEmpty() ? QString() : query.query());
}

QUrl IndexNowEndpoint::keyFileUrl(const QString& host) const
{
    // A given keyLocation is used as it stands, whatever host is passed in.
    if (!m_keyLocation.isEmpty())
        return QUrl(m_keyLocation);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(u'/' + m_key + QStringLiteral(".txt"));
    return url;
}

QString IndexNowEndpoint::siteHost(const QString& firstUrlHost) const
{
    return m_keyLocation.isEmpty() ? firstUrlHost : QUrl(m_keyLocation).host().toLower();
}

QString IndexNowEndpoint::historyKey() const
{
    const int port = m_submitUrl.port();
    // The key is left out, so it never reaches the history or the log. The port appears only when
    // the address names one, as in "indexnow|api.indexnow.org:8443".
    return QStringLiteral("indexnow|") + m_submitUrl.host().toLower() +
           (port >= 0 ? u':' + QString::number(port) : QString());
}

QByteArray IndexNowEndpoint::body(const QString& host,
                                  const std::vector<QByteArrayView>& utf8Urls) const
{
    QJsonArray urls;
    for (const QByteArrayView url : utf8Urls)
        urls.append(QString::fromUtf8(url));
    QJsonObject body{
        {QStringLiteral("host"), host}, {keyItem, m_key}, {QStringLiteral("urlList"), urls}};
    if (!m_keyLocation.isEmpty())
        body.insert(keyLocationItem, m_keyLocation);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString IndexNowEndpoint::hostOf(QByteArrayView utf8Url)
{
    // Lowercasing makes host comparisons ignore case; a URL that cannot be parsed gives an empty
    // host.
    return QUrl(QString::fromUtf8(utf8Url)).host().toLower();
}

IndexNowEndpoint::Outcome IndexNowEndpoint::outcome(int responseCode)
{
    switch (responseCode) {
    case 200:
    case 202:
        return Outcome::Accepted;
    case 403:
    case 422:
        return Outcome::Misconfigured;
    case 429:
        return Outcome::SlowDown;
    default:
        return Outcome::Failed;
    }
}

bool IndexNowEndpoint::keyFileHoldsKey(const QByteArray& keyFile, const QString& key)
{
    const QByteArray wanted = key.toUtf8();
    QByteArray text = keyFile;
    // A leading UTF-8 byte order mark is dropped so that it cannot stick to the first line.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    for (const QByteArray& line : text.split('\n')) {
        // trimmed() also removes the '\r' of CRLF line endings.
        if (line.trimmed() == wanted)
            return true;
    }
    return false;
}
