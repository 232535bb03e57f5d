/*
 * Holds the collector's link filters. ownLinks keeps the links whose host and port match the start
 * address, then firstPageLinks or laterPageLinks drop repeats and unwanted links, and statusText
 * formats the count label. siteOf reduces an address to scheme, lower-cased host and port with the
 * scheme's default port filled in, so comparing two sites is a plain field comparison.
 */
#include "collector/LinkFilters.h"

#include "core/HttpAddress.h"
#include "core/QuilloryError.h"
#include "core/SplitDelimited.h"

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

namespace {

// A repeat is the same address, character for character.
QStringList newLinks(const QStringList& ownLinks, bool laterPage)
{
    // Example: ["a", "a", "b#x"] gives ["a"]. The repeat and the link with "#" are both dropped.
    QSet<QString> taken;
    QStringList result;
    for (const QString& link : ownLinks) {
        if (taken.contains(link) || link.contains(u'#'))
            continue;
        // The test is a plain substring test, so ".txt" anywhere, even in a query, drops the link.
        if (laterPage && (link.contains(u".txt") || link.contains(u".csv")))
            continue;
        taken.insert(link);
        result.append(link);
    }
    return result;
}

struct Site
{
    QString scheme;
    QString host;
    int port = -1;
};

// Scheme, host and port of a web address; no scheme when it is not http or https.
Site siteOf(const QString& address)
{
    const QUrl url(address);
    Site site;
    if (!HttpAddress::isAddress(url))
        return site;
    const QString scheme = url.scheme().toLower();
    site.scheme = scheme;
    site.host = url.host(QUrl::FullyEncoded).toLower();
    site.port = url.port(scheme == u"https" ? 443 : 80);
    return site;
}

} // namespace

bool LinkFilters::isOwnLink(const QString& link, const QString& address)
{
    const Site page = siteOf(link);
    const Site start = siteOf(address);
    return !page.scheme.isEmpty() && !start.scheme.isEmpty() && !start.host.isEmpty() &&
           page.host == start.host && page.port == start.port;
}

QString LinkFilters::hostToken(const QString& address, bool* hasToken)
{
    const QStringList pieces = SplitDelimited(address, u'/');
    *hasToken = pieces.size() > 2;
    return *hasToken ? pieces.at(2) : QString();
}

QStringList LinkFilters::ownLinks(const QStringList& links, const QString& address)
{
    // An empty link list returns before the address is checked, so nothing is thrown.
    if (links.isEmpty())
        return {};
    bool hasToken = false;
    // Only hasToken matters here; the token itself is discarded.
    hostToken(address, &hasToken);
    if (!hasToken)
        throw QuilloryError::listIndexOutOfBounds(2);
    QStringList own;
    for (const QString& link : links) {
        if (isOwnLink(link, address))
            own.append(link);
    }
    return own;
}

QStringList LinkFilters::firstPageLinks(const QStringList& ownLinks)
{
    return newLinks(ownLinks, false);
}

QStringList LinkFilters::laterPageLinks(const QStringList& ownLinks)
{
    return newLinks(ownLinks, true);
}

QString LinkFilters::statusText(qsizetype collected, int cursor)
{
    return QCoreApplication::translate("LinkFilters", "采集数据:%1条\n\r任务序号:%2条")
        .arg(collected)
        .arg(cursor);
}
