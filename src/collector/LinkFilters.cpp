#include "collector/LinkFilters.h"

#include "collector/SubstringIndex.h"
#include "core/QuilloryError.h"
#include "core/SplitDelimited.h"

namespace {

QStringList newLinks(const QStringList& ownLinks, bool laterPage)
{
    SubstringIndex taken;
    QStringList result;
    for (const QString& link : ownLinks) {
        if (taken.occursIn(link) || link.contains(u'#'))
            continue;
        if (laterPage && (link.contains(u".txt") || link.contains(u".csv")))
            continue;
        taken.append(link);
        result.append(link);
    }
    return result;
}

} // namespace

QString LinkFilters::hostToken(const QString& address, bool* hasToken)
{
    const QStringList pieces = SplitDelimited(address, u'/');
    *hasToken = pieces.size() > 2;
    return *hasToken ? pieces.at(2) : QString();
}

QStringList LinkFilters::ownLinks(const QStringList& links, const QString& address)
{
    if (links.isEmpty())
        return {};
    bool hasToken = false;
    const QString token = hostToken(address, &hasToken);
    if (!hasToken)
        throw QuilloryError::listIndexOutOfBounds(2);
    QStringList own;
    if (token.isEmpty())
        return own;
    for (const QString& link : links) {
        if (link.contains(token))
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
    return QStringLiteral("采集数据:%1条\n\r任务序号:%2条").arg(collected).arg(cursor);
}
