/*
 * Table-driven checks of PushAnswer's static helpers. isAccepted judges from the raw answer text
 * alone whether the engine took a submission. interfaceType takes the type parameter from a push
 * URL. read turns an answer and that type into accepted and remaining counts, both as strings. The
 * read rows pin key order, extra keys, typed keys beside plain ones, and a text rule used for
 * answers that are not JSON. A last test pins the error that text rule raises on an answer with a
 * single field.
 */
#include "core/QuilloryError.h"
#include "push/engines/PushAnswer.h"

#include <QTest>

class TestPushAnswer : public QObject
{
    Q_OBJECT
private slots:
    void isAccepted_data();
    void isAccepted();
    void interfaceType_data();
    void interfaceType();
    void read_data();
    void read();
    void read_textRuleWithOneField_throwsIndexError();
};

// As these rows pin it, acceptance is the lowercase word found anywhere in the text:
// "unsuccessful" and the typed key success_mip pass, while "Success", an error body and an empty
// answer do not.
void TestPushAnswer::isAccepted_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "{\"remain\":98,\"success\":2}" << true;
    QTest::newRow("inside a longer word") << "unsuccessful" << true;
    QTest::newRow("typed only") << "{\"success_mip\":20,\"remain_mip\":9980}" << true;
    QTest::newRow("capitalised") << "Success" << false;
    QTest::newRow("error") << "{\"error\":400,\"message\":\"over quota\"}" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPushAnswer::isAccepted()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QCOMPARE(PushAnswer::isAccepted(answer), accepted);
}

// A URL without a type parameter gives the empty string, which read treats as the plain interface;
// the type is found whatever parameters come before it, as the appid row shows.
void TestPushAnswer::interfaceType_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("type");
    QTest::newRow("plain") << "http://data.zz.baidu.com/urls?site=https://a.example&token=t"
                           << "";
    QTest::newRow("mip") << "http://data.zz.baidu.com/urls?site=https://a.example&token=t&type=mip"
                         << "mip";
    QTest::newRow("batch with appid") << "http://data.zz.baidu.com/urls?appid=1&token=t&type=batch"
                                      << "batch";
}

void TestPushAnswer::interfaceType()
{
    QFETCH(QString, url);
    QFETCH(QString, type);
    QCOMPARE(PushAnswer::interfaceType(url), type);
}

// accepted and remain are compared as strings, so the "0" of the quota-used-up row is a value that
// was read, not a field left empty.
void TestPushAnswer::read_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("remain");

    QTest::newRow("remain then success") << "{\"remain\":98,\"success\":2}"
                                         << ""
                                         << "2"
                                         << "98";
    QTest::newRow("success then remain") << "{\"success\":2,\"remain\":98}"
                                         << ""
                                         << "2"
                                         << "98";
    QTest::newRow("with empty arrays")
        << "{\"remain\":99998,\"success\":2,\"not_same_site\":[],\"not_valid\":[]}"
        << ""
        << "2"
        << "99998";
    QTest::newRow("with not_same_site")
        << "{\"remain\":3000,\"success\":0,\"not_same_site\":[\"https://x/1.html\"]}"
        << ""
        << "0"
        << "3000";
    QTest::newRow("quota used up") << "{\"remain\":0,\"success\":4}"
                                   << ""
                                   << "4"
                                   << "0";
    // With a type, read takes the keys carrying its suffix, in either order, as the two mip rows
    // show.
    QTest::newRow("mip, success first") << "{\"success_mip\":20,\"remain_mip\":9980}"
                                        << "mip"
                                        << "20"
                                        << "9980";
    QTest::newRow("mip, remain first") << "{\"remain_mip\":9980,\"success_mip\":20}"
                                       << "mip"
                                       << "20"
                                       << "9980";
    // Typed keys win for a typed interface even beside plain ones: success_mip 1 and remain_mip
    // 98, not 1 and 99.
    QTest::newRow("mip beside plain")
        << "{\"remain\":99,\"success\":1,\"success_mip\":1,\"remain_mip\":98}"
        << "mip"
        << "1"
        << "98";
    // With no type, the plain keys win over the typed ones beside them: 3 and 99.
    QTest::newRow("plain interface, both kinds")
        << "{\"remain\":99,\"success\":3,\"success_mip\":1,\"remain_mip\":98}"
        << ""
        << "3"
        << "99";
    QTest::newRow("amp") << "{\"success_amp\":20,\"remain_amp\":9980}"
                         << "amp"
                         << "20"
                         << "9980";
    QTest::newRow("batch") << "{\"success_batch\":20,\"remain_batch\":4999960}"
                           << "batch"
                           << "20"
                           << "4999960";
    QTest::newRow("daily") << "{\"remain\":9,\"success\":1,\"remain_daily\":9,\"success_daily\":1}"
                           << "daily"
                           << "1"
                           << "9";
    QTest::newRow("daily, text rule") << "remain_daily:9,success_daily:1"
                                      << "daily"
                                      << "1"
                                      << "9";
    // No type and only typed keys: the typed numbers are still read, 20 and 9980.
    QTest::newRow("typed answer, untyped url") << "{\"success_mip\":20,\"remain_mip\":9980}"
                                               << ""
                                               << "20"
                                               << "9980";
    // Not JSON, so the text rule reads it and finds success 2 and remain 98.
    QTest::newRow("text rule, not json") << "remain:98,success:2"
                                         << ""
                                         << "2"
                                         << "98";
    // An object missing its closing brace is not valid JSON; the text rule still yields 2 and 98
    // from it.
    QTest::newRow("text rule keeps its quirks") << "{\"remain\":98,\"success\":2"
                                                << ""
                                                << "2"
                                                << "98";
}

void TestPushAnswer::read()
{
    QFETCH(QString, answer);
    QFETCH(QString, type);
    QFETCH(QString, accepted);
    QFETCH(QString, remain);
    // The type passed is the one interfaceType gives for the push URL; an empty one means the
    // plain interface.
    const PushAnswer::Fields fields = PushAnswer::read(answer, type);
    QCOMPARE(fields.accepted, accepted);
    QCOMPARE(fields.remain, remain);
}

// A bare word has only one field, so the text rule asks for field 1 and throws QuilloryError; the
// exact message is pinned because the command-line run repeats it on stderr for an answer it
// cannot read.
void TestPushAnswer::read_textRuleWithOneField_throwsIndexError()
{
    try {
        PushAnswer::read(QStringLiteral("success"), QString());
        QFAIL("no error");
    } catch (const QuilloryError& error) {
        QCOMPARE(error.message(), QStringLiteral("List index out of bounds (1)"));
    }
    // The text rule alone cannot read a typed answer: its field 1 is no number, which is why
    // JSON objects are read by their keys.
    QCOMPARE(PushAnswer::textRuleFields(QStringLiteral("{\"success_mip\":20,\"remain_mip\":9980}"))
                 .value(1),
             QStringLiteral("_mip"));
}

QTEST_GUILESS_MAIN(TestPushAnswer)
#include "test_push_answer.moc"
