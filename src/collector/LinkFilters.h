#pragma once

#include <QString>
#include <QStringList>

// The crawl's filters.
namespace LinkFilters {

// The host token: the third piece of the start address cut at "/"; empty when it has none.
// hasToken tells whether the address has a third piece at all.
QString hostToken(const QString& address, bool* hasToken);

// Whether the link is a page of the site of the start address: http or https, and the same
// host (letter case aside) and port. An address that merely mentions the host is not.
bool isOwnLink(const QString& link, const QString& address);

// The site's own links, in order, duplicates kept. Throws QuilloryError (index 2) when there
// are links but the address has no third piece.
QStringList ownLinks(const QStringList& links, const QString& address);

// The first page: no repeats, nothing with "#".
QStringList firstPageLinks(const QStringList& ownLinks);
// A later page: also nothing with ".txt" or ".csv".
QStringList laterPageLinks(const QStringList& ownLinks);

// "采集数据:<count>条" LF CR "任务序号:<cursor>条"
QString statusText(qsizetype collected, int cursor);

} // namespace LinkFilters
