/*
 * Tests how log lines get their time stamp. LogStamp::format writes a date-time as the locale's
 * short date plus its long time format with the zone field removed, and writes a bare date at
 * exact midnight. LogStamp::withoutTimeZone removes the unquoted zone field from a time format.
 * LogStamp::iso8601 writes a fixed-offset form with seconds. ActivityLog puts a stamp from its
 * injected clock in front of each message, using either the locale form or the ISO form.
 */
#include "core/ActivityLog.h"
#include "core/LogStamp.h"

#include <QTest>
#include <QTimeZone>

class TestLogStamp : public QObject
{
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void withoutTimeZone_data();
    void withoutTimeZone();
    void addLogLine_putsStampBeforeMessage();
    void iso8601_data();
    void iso8601();
    void isoStampForm_sameWhateverTheLocale();
};

void TestLogStamp::format_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    const QLocale china(QLocale::Chinese, QLocale::China);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate day(2026, 12, 13);
    // The expected Chinese text is built from the locale's own formats, passed through
    // withoutTimeZone, so the row does not depend on one Qt release's format strings.
    QTest::newRow("china afternoon")
        << china << QDateTime(day, QTime(14, 5, 9))
        << china.toString(day, QLocale::ShortFormat) + u' ' +
               china.toString(QTime(14, 5, 9),
                              LogStamp::withoutTimeZone(china.timeFormat(QLocale::LongFormat)));
    // Exactly 00:00:00.000 counts as midnight, so only the short date is written.
    QTest::newRow("china midnight shows date only")
        << china << QDateTime(day, QTime(0, 0)) << china.toString(day, QLocale::ShortFormat);
    // A single millisecond is enough to show a time, yet the milliseconds themselves never appear:
    // 00:00:00.001 becomes 12:00:00 AM.
    QTest::newRow("one millisecond after midnight has a time")
        << us << QDateTime(day, QTime(0, 0, 0, 1)) << QStringLiteral("12/13/26 12:00:00 AM");
    QTest::newRow("us evening") << us << QDateTime(day, QTime(21, 30, 0))
                                << QStringLiteral("12/13/26 9:30:00 PM");
}

void TestLogStamp::format()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    const QString stamp = LogStamp::format(when, locale);
    QCOMPARE(stamp, expected);
    // The local time must not carry a zone name, even in a row whose expected text comes from a
    // locale format.
    QVERIFY2(!stamp.contains(QStringLiteral("UTC")) && !stamp.contains(QStringLiteral("GMT")),
             qPrintable(stamp));
}

void TestLogStamp::withoutTimeZone_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The zone field 't' is removed together with the space that joins it to its neighbour,
    // whether it stands at the start, middle or end.
    QTest::newRow("trailing zone") << "h:mm:ss AP t"
                                   << "h:mm:ss AP";
    QTest::newRow("leading zone") << "t HH:mm:ss"
                                  << "HH:mm:ss";
    QTest::newRow("zone in middle") << "HH:mm:ss t 'x'"
                                    << "HH:mm:ss 'x'";
    // The t inside the quoted 'at' is literal text, so it stays.
    QTest::newRow("quoted t kept") << "HH 'at' mm"
                                   << "HH 'at' mm";
    QTest::newRow("no zone") << "HH:mm:ss"
                             << "HH:mm:ss";
}

void TestLogStamp::withoutTimeZone()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(LogStamp::withoutTimeZone(format), expected);
}

void TestLogStamp::addLogLine_putsStampBeforeMessage()
{
    ActivityLog log;
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    log.setLocale(us);
    // A fixed clock makes the whole expected line exact.
    log.setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    QStringList lines;
    connect(&log, &ActivityLog::lineAdded, this,
            [&lines](const QString& line) { lines.append(line); });
    // The message brings its own leading space, and the expected line has exactly one space after
    // the stamp, so AddLogLine joins them with no separator of its own.
    log.AddLogLine(QStringLiteral(" 本次推送完成!"));
    QCOMPARE(lines, QStringList{QStringLiteral("1/2/26 3:04:05 AM 本次推送完成!")});
}

void TestLogStamp::iso8601_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    const QDate day(2026, 12, 14);
    QTest::newRow("Beijing") << QDateTime(day, QTime(10, 54, 14), QTimeZone(8 * 3600))
                             << "2026-12-14T10:54:14+08:00";
    // Zero offset is written as +00:00, never as Z.
    QTest::newRow("UTC is an offset, not Z")
        << QDateTime(day, QTime(2, 54, 14), QTimeZone::utc()) << "2026-12-14T02:54:14+00:00";
    // The 999 ms are dropped rather than rounded, and a negative offset keeps its minutes, as in
    // -03:30.
    QTest::newRow("west of Greenwich, with minutes")
        << QDateTime(day, QTime(23, 5, 0, 999), QTimeZone(-(3 * 3600 + 30 * 60)))
        << "2026-12-14T23:05:00-03:30";
    // Unlike format, the ISO form keeps 00:00:00 at midnight.
    QTest::newRow("midnight has its time")
        << QDateTime(day, QTime(0, 0), QTimeZone(5 * 3600 + 45 * 60))
        << "2026-12-14T00:00:00+05:45";
}

void TestLogStamp::iso8601()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(LogStamp::iso8601(when), expected);
}

// The command line's form: the locale chosen for the log changes nothing in it.
void TestLogStamp::isoStampForm_sameWhateverTheLocale()
{
    QStringList lines;
    // Three locales with different scripts and digits must give the same ISO stamp.
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        ActivityLog log;
        log.setLocale(locale);
        log.setStampForm(ActivityLog::StampForm::Iso8601);
        log.setClock(
            [] { return QDateTime(QDate(2026, 12, 13), QTime(18, 54, 14), QTimeZone(8 * 3600)); });
        // Every log feeds the same list, and each log is destroyed at the end of its pass, so the
        // list ends with one line per locale.
        connect(&log, &ActivityLog::lineAdded, this,
                [&lines](const QString& line) { lines.append(line); });
        log.AddLogLine(QStringLiteral(" 本次推送完成!"));
    }
    QCOMPARE(lines, QStringList(3, QStringLiteral("2026-12-13T18:54:14+08:00 本次推送完成!")));
}

QTEST_GUILESS_MAIN(TestLogStamp)
#include "test_log_stamp.moc"
