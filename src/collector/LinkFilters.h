#pragma once

#include <QString>
#include <QStringList>

class SubstringIndex;

// The crawl's filters. "Occurs in a list" is a literal, case-sensitive substring test on the
// list's whole text (SubstringIndex).
namespace LinkFilters {

// The host token: the third piece of the start address cut at "/"; empty when it has none.
// hasToken tells whether the address has a third piece at all.
QString hostToken(const QString& address, bool* hasToken);

// The links that contain the token, in order, duplicates kept. An empty token matches nothing.
// Throws QuilloryError (index 2) when there are links but the address has no third piece.
QStringList ownLinks(const QStringList& links, const QString& address);

// The first page: no repeats, nothing with "#".
QStringList firstPageLinks(const QStringList& ownLinks);
// A later page: also nothing with ".txt" or ".csv".
QStringList laterPageLinks(const QStringList& ownLinks);

// "采集数据:<count>条" LF CR "任务序号:<cursor>条"
QString statusText(qsizetype collected, int cursor);

} // namespace LinkFilters
