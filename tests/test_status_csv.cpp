/*
 * Checks the formatting helpers behind the statistics tab: CSV field quoting, whole-file CSV
 * framing, the remaining-quota and outcome texts, and the per-day table that lines up the counts
 * of lines whose today differs. Each check compares a helper's output with literal text, mostly
 * through data-driven slot pairs.
 */
#include "push/run/StatusCsv.h"
#include "push/run/StatusTable.h"

#include <QTest>

// Lets QFETCH carry the outcome enum through the test data table.
Q_DECLARE_METATYPE(PushHistory::RunOutcome)

// The statistics as CSV and as text: what the tab shows and exports.
class TestStatusCsv : public QObject
{
    Q_OBJECT
private slots:
    void field_quotedOnlyWhenItMustBe_data();
    void field_quotedOnlyWhenItMustBe();
    void format_bomRowsAndCrLf();
    void remaining_data();
    void remaining();
    void outcome_data();
    void outcome();
    void perDay_linesOfDifferentDays_eachOnItsDates();
};

void TestStatusCsv::field_quotedOnlyWhenItMustBe_data()
{
    // A field is quoted when it holds a comma, a quote, CR or LF, or starts or ends with a space;
    // quotes inside are doubled, so a lone quote becomes four quote characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "list.txt"
                           << "list.txt";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("Chinese") << "配额用完"
                             << "配额用完";
    QTest::newRow("comma") << "403 key, not valid"
                           << "\"403 key, not valid\"";
    QTest::newRow("quote") << "the \"key\""
                           << "\"the \"\"key\"\"\"";
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
    QTest::newRow("line feed") << "one\ntwo"
                               << "\"one\ntwo\"";
    QTest::newRow("carriage return") << "one\r\ntwo"
                                     << "\"one\r\ntwo\"";
    QTest::newRow("leading space") << " 5"
                                   << "\" 5\"";
    QTest::newRow("trailing space") << "5 "
                                    << "\"5 \"";
    // Spaces inside, semicolons and URL characters leave a field unquoted.
    QTest::newRow("space inside") << "a b"
                                  << "a b";
    QTest::newRow("semicolon") << "a;b"
                               << "a;b";
    QTest::newRow("URL with query") << "http://h/urls?site=https://a&token=****"
                                    << "http://h/urls?site=https://a&token=****";
}

void TestStatusCsv::field_quotedOnlyWhenItMustBe()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(StatusCsv::field(text), field);
}

void TestStatusCsv::format_bomRowsAndCrLf()
{
    // An empty table still yields the byte order mark on its own.
    QCOMPARE(StatusCsv::format({}), QByteArray("\xEF\xBB\xBF"));
    // Every row ends with CRLF, the last included, and an empty first cell stays empty.
    QCOMPARE(StatusCsv::format({{"行", "结果"}, {"1", "失败:a,b"}, {"", "x\"y"}}),
             QByteArray("\xEF\xBB\xBF") +
                 QStringLiteral("行,结果\r\n1,\"失败:a,b\"\r\n,\"x\"\"y\"\r\n").toUtf8());
}

void TestStatusCsv::remaining_data()
{
    QTest::addColumn<bool>("hasQuota");
    QTest::addColumn<qint64>("remaining"); // -1: not known
    QTest::addColumn<QString>("text");
    // "-" means no daily quota at all, "?" a quota whose remainder is not known; zero is shown as
    // a number.
    QTest::newRow("no quota") << false << qint64(-1) << "-";
    QTest::newRow("unknown") << true << qint64(-1) << "?";
    QTest::newRow("none left") << true << qint64(0) << "0";
    QTest::newRow("some left") << true << qint64(12345) << "12345";
}

void TestStatusCsv::remaining()
{
    QFETCH(bool, hasQuota);
    QFETCH(qint64, remaining);
    QFETCH(QString, text);
    InterfaceStatus status;
    status.hasDailyQuota = hasQuota;
    // A negative row value leaves remainingQuota unset, which is the unknown case.
    if (remaining >= 0)
        status.remainingQuota = remaining;
    QCOMPARE(StatusTable::remainingText(status), text);
}

void TestStatusCsv::outcome_data()
{
    QTest::addColumn<PushHistory::RunOutcome>("outcome");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    using Outcome = PushHistory::RunOutcome;
    // Only the misconfigured and failed texts append the detail after their label.
    QTest::newRow("accepted") << Outcome::Accepted << ""
                              << "已接受";
    QTest::newRow("over quota") << Outcome::OverQuota << ""
                                << "配额用完";
    QTest::newRow("misconfigured") << Outcome::Misconfigured << "token is not valid"
                                   << "配置错误:token is not valid";
    QTest::newRow("failed") << Outcome::Failed << "connection refused"
                            << "失败:connection refused";
    QTest::newRow("interrupted") << Outcome::Interrupted << ""
                                 << "被中断";
}

void TestStatusCsv::outcome()
{
    QFETCH(PushHistory::RunOutcome, outcome);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QCOMPARE(StatusTable::outcomeText({0, outcome, detail}), text);
}

// A line of an engine whose day ends in UTC and one whose day ends in Beijing: at 02:00 UTC
// Beijing's today is a day ahead.
void TestStatusCsv::perDay_linesOfDifferentDays_eachOnItsDates()
{
    InterfaceStatus beijing;
    beijing.line = 1;
    beijing.pushUrl = QStringLiteral("http://a/urls");
    beijing.today = QDate(2026, 12, 14);
    beijing.acceptedPerDay = {1, 2, 3};
    InterfaceStatus utc;
    utc.line = 2;
    utc.pushUrl = QStringLiteral("http://b/indexnow");
    utc.today = QDate(2026, 12, 13);
    utc.acceptedPerDay = {4, 5, 6};
    // With 2 days, the Beijing line's last two counts, 2 and 3, fall on its yesterday and today,
    // and the UTC line's 5 and 6 fall a day earlier; rows cover the union of dates, oldest first,
    // with blanks where a line has no figure, so each per-day list ends with that line's today.
    QCOMPARE(StatusTable::perDay({beijing, utc}, 2),
             (StatusTable::Rows{{"日期", "1: http://a/urls", "2: http://b/indexnow"},
                                {"2026-12-12", "", "5"},
                                {"2026-12-13", "2", "6"},
                                {"2026-12-14", "3", ""}}));
}

QTEST_GUILESS_MAIN(TestStatusCsv)
#include "test_status_csv.moc"
