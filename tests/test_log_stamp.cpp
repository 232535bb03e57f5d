#include "core/ActivityLog.h"
#include "core/LogStamp.h"

#include <QTest>

class TestLogStamp : public QObject
{
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void withoutTimeZone_data();
    void withoutTimeZone();
    void addLogLine_putsStampBeforeMessage();
};

void TestLogStamp::format_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    const QLocale china(QLocale::Chinese, QLocale::China);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate day(2026, 12, 13);
    QTest::newRow("china afternoon")
        << china << QDateTime(day, QTime(14, 5, 9))
        << china.toString(day, QLocale::ShortFormat) + u' ' +
               china.toString(QTime(14, 5, 9),
                              LogStamp::withoutTimeZone(china.timeFormat(QLocale::LongFormat)));
    QTest::newRow("china midnight shows date only")
        << china << QDateTime(day, QTime(0, 0)) << china.toString(day, QLocale::ShortFormat);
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
    QVERIFY2(!stamp.contains(QStringLiteral("UTC")) && !stamp.contains(QStringLiteral("GMT")),
             qPrintable(stamp));
}

void TestLogStamp::withoutTimeZone_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing zone") << "h:mm:ss AP t"
                                   << "h:mm:ss AP";
    QTest::newRow("leading zone") << "t HH:mm:ss"
                                  << "HH:mm:ss";
    QTest::newRow("zone in middle") << "HH:mm:ss t 'x'"
                                    << "HH:mm:ss 'x'";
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
    log.setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    QStringList lines;
    connect(&log, &ActivityLog::lineAdded, this,
            [&lines](const QString& line) { lines.append(line); });
    log.AddLogLine(QStringLiteral(" 本次推送完成!"));
    QCOMPARE(lines, QStringList{QStringLiteral("1/2/26 3:04:05 AM 本次推送完成!")});
}

QTEST_GUILESS_MAIN(TestLogStamp)
#include "test_log_stamp.moc"
