/*
 * Turns InterfaceStatus records into rows of text for the statistics tab and CSV. table gives a
 * header and one row per line, perDay lays each line's daily figures out by date, and acceptances
 * lists the lines where one URL was accepted. table and perDay put the header first, while
 * acceptances adds none. Missing figures show as '-' or '?'.
 */
#include "push/run/StatusTable.h"

#include <QDateTime>

#include <algorithm>
#include <map>

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

QStringList StatusTable::header()
{
    return {tr("行"),       tr("推送地址"),     tr("列表"),     tr("今日接受"), tr("7天接受"),
            tr("30天接受"), tr("今日剩余配额"), tr("上次结束"), tr("结果"),     tr("待推送")};
}

QString StatusTable::remainingText(const InterfaceStatus& status)
{
    // The cell is '-' when the engine has no daily quota, and '?' when it has one but the
    // remaining amount is unknown.
    if (!status.hasDailyQuota)
        return QStringLiteral("-");
    return status.remainingQuota ? number(*status.remainingQuota) : QStringLiteral("?");
}

QString StatusTable::outcomeText(const PushHistory::RunEnd& end)
{
    // The detail is appended only when there is one; Accepted never shows it.
    const auto withDetail = [&end](const QString& word, const QString& withWord) {
        return end.detail.isEmpty() ? word : withWord.arg(end.detail);
    };
    switch (end.outcome) {
    case PushHistory::RunOutcome::Accepted:
        return tr("已接受");
    case PushHistory::RunOutcome::OverQuota:
        return withDetail(tr("配额用完"), tr("配额用完:%1"));
    case PushHistory::RunOutcome::Misconfigured:
        return withDetail(tr("配置错误"), tr("配置错误:%1"));
    case PushHistory::RunOutcome::Failed:
        return withDetail(tr("失败"), tr("失败:%1"));
    case PushHistory::RunOutcome::Interrupted:
        return withDetail(tr("被中断"), tr("被中断:%1"));
    }
    // Reached only for a value outside the listed outcomes, which gives an empty cell.
    return {};
}

QString StatusTable::localTime(qint64 secondsSinceEpoch)
{
    // Shown in the machine's local time, without an offset.
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString StatusTable::lineName(const InterfaceStatus& status)
{
    return QStringLiteral("%1: %2").arg(status.line).arg(status.pushUrl);
}

QStringList StatusTable::cells(const InterfaceStatus& status)
{
    // Cells follow header() order, ten in all, so a change to one needs the same change in the
    // other.
    return {number(status.line),
            status.pushUrl,
            status.list,
            number(status.acceptedToday),
            number(status.acceptedLast7Days),
            number(status.acceptedLast30Days),
            remainingText(status),
            status.lastRun ? localTime(status.lastRun->endedAt) : QStringLiteral("-"),
            status.lastRun ? outcomeText(*status.lastRun) : QStringLiteral("-"),
            status.waiting ? number(*status.waiting) : QStringLiteral("?")};
}

StatusTable::Rows StatusTable::table(const std::vector<InterfaceStatus>& interfaces)
{
    Rows rows{header()};
    for (const InterfaceStatus& status : interfaces)
        rows.append(cells(status));
    return rows;
}

StatusTable::Rows StatusTable::perDay(const std::vector<InterfaceStatus>& interfaces, int days)
{
    // Each line's figures by its own dates.
    std::map<QDate, QStringList> byDay;
    QStringList head{tr("日期")};
    for (std::size_t column = 0; column < interfaces.size(); ++column) {
        const InterfaceStatus& status = interfaces[column];
        head.append(lineName(status));
        const std::size_t count = status.acceptedPerDay.size();
        // A negative days shows nothing, and more days than gathered shows them all. For example,
        // 30 gathered with days 7 shows indices 23 to 29.
        const std::size_t shown = std::min(count, std::size_t(std::max(days, 0)));
        for (std::size_t index = count - shown; index < count; ++index) {
            // Dates come from each line's own today, so lines in different quota zones can fill
            // different dates; the map merges them in date order.
            QStringList& row = byDay[status.dayOf(index)];
            // Every row gets one cell per line, left empty where that line has no figure for the
            // date.
            row.resize(qsizetype(interfaces.size()));
            row[qsizetype(column)] = number(status.acceptedPerDay[index]);
        }
    }
    Rows rows{head};
    for (auto& [day, figures] : byDay) {
        // The date goes first, ahead of the figure columns.
        figures.prepend(day.toString(Qt::ISODate));
        rows.append(figures);
    }
    return rows;
}

StatusTable::Rows StatusTable::acceptances(const std::vector<PushHistory::Acceptance>& found,
                                           const std::vector<InterfaceStatus>& interfaces)
{
    Rows rows;
    for (const PushHistory::Acceptance& acceptance : found) {
        QStringList lines;
        for (const InterfaceStatus& status : interfaces) {
            // Every line sharing the acceptance's key is listed, so one acceptance can name
            // several lines or none.
            if (status.engineKey == acceptance.key)
                lines.append(number(status.line));
        }
        rows.append(
            {localTime(acceptance.acceptedAt), acceptance.key, lines.join(QStringLiteral(", "))});
    }
    return rows;
}
