#pragma once

#include "push/records/PushHistory.h"
#include "push/run/PushStatus.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <vector>

// The statistics as rows of text, the same for the statistics tab and its CSV files: numbers
// as digits, times in local time, the last run's outcome in words.
class StatusTable
{
    Q_DECLARE_TR_FUNCTIONS(StatusTable)

public:
    using Rows = QList<QStringList>;

    // One row per interface line, the header first.
    static QStringList header();
    static QStringList cells(const InterfaceStatus& status);
    static Rows table(const std::vector<InterfaceStatus>& interfaces);

    // Accepted per day over the last `days` days (at most what was read): the header (the
    // date, then one column per line), then one row per day, the oldest first. Lines whose
    // engines count days in different zones may end on different dates; a line has no figure
    // for a day outside its own.
    static Rows perDay(const std::vector<InterfaceStatus>& interfaces, int days);

    // The remaining quota: digits, "-" where the engine has none, "?" while unknown.
    static QString remainingText(const InterfaceStatus& status);
    // "accepted", "over quota", … with the engine's word or the reason where there is one.
    static QString outcomeText(const PushHistory::RunEnd& end);
    // The series' and columns' name of a line: its number and masked push URL.
    static QString lineName(const InterfaceStatus& status);
    // Seconds since the epoch in local time, to the second.
    static QString localTime(qint64 secondsSinceEpoch);

    // A URL's acceptances: when (local time), the engine key, and the lines of that key.
    static Rows acceptances(const std::vector<PushHistory::Acceptance>& found,
                            const std::vector<InterfaceStatus>& interfaces);
};
