/*
 * Table-driven checks of RandomText and IntegerText::toInt. Generated text must have the asked
 * length and use only the enabled character classes. toInt must accept decimal and hex forms
 * within the int range and reject anything else with a QuilloryError that names the text.
 */
#include "core/IntegerText.h"
#include "core/QuilloryError.h"
#include "core/RandomText.h"

#include <QTest>

class TestSharedRoutines : public QObject
{
    Q_OBJECT
private slots:
    void randomText_drawsFromChosenClasses_data();
    void randomText_drawsFromChosenClasses();
    void randomText_allPoolCharactersAppear();
    void toInt_data();
    void toInt();
};

void TestSharedRoutines::randomText_drawsFromChosenClasses_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<QString>("pool");
    QTest::newRow("all three") << 3 << true << true << true
                               << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QTest::newRow("digits only") << 8 << false << false << true << "0123456789";
    QTest::newRow("upper only") << 5 << true << false << false << "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // With no class enabled the pool is empty, so the expected length is 0 whatever length was
    // asked. Zero and negative lengths also expect empty text.
    QTest::newRow("no class") << 3 << false << false << false << "";
    QTest::newRow("length zero") << 0 << true << true << true << "";
    QTest::newRow("negative length") << -2 << true << true << true << "";
}

void TestSharedRoutines::randomText_drawsFromChosenClasses()
{
    QFETCH(int, length);
    QFETCH(bool, upper);
    QFETCH(bool, lower);
    QFETCH(bool, digits);
    QFETCH(QString, pool);
    const QString text = RandomText(length, upper, lower, digits);
    // Only membership in pool is checked, so the order of characters in each row's pool does not
    // matter.
    QCOMPARE(text.size(), pool.isEmpty() ? 0 : length);
    for (QChar c : text)
        QVERIFY(pool.contains(c));
}

// 62,000 draws: every one of the 62 characters shows up, none wildly over- or under-drawn.
void TestSharedRoutines::randomText_allPoolCharactersAppear()
{
    QHash<QChar, int> counts;
    // 62000 / 3 gives 20666 rounds of three characters, 61998 draws, about 1000 per character. The
    // 700 to 1300 window allows 30 percent either way.
    for (int i = 0; i < 62000 / 3; ++i) {
        for (QChar c : RandomText(3, true, true, true))
            ++counts[c];
    }
    QCOMPARE(counts.size(), 62);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > 700 && it.value() < 1300, qPrintable(QString(it.key())));
}

void TestSharedRoutines::toInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plain") << "1999" << true << 1999;
    QTest::newRow("negative") << "-12" << true << -12;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("leading blanks") << "  42" << true << 42;
    // Both the $ and 0x prefixes are read as hex: $1F is 31 and 0x10 is 16.
    QTest::newRow("hex dollar") << "$1F" << true << 31;
    QTest::newRow("hex 0x") << "0x10" << true << 16;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // The value goes through long long because 2147483648 does not fit in int before the minus is
    // applied.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    // Leading blanks are accepted, but a trailing blank is not.
    QTest::newRow("trailing blank") << "42 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
}

void TestSharedRoutines::toInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(IntegerText::toInt(text), value);
        return;
    }
    try {
        IntegerText::toInt(text);
        // Reaching this line means toInt returned a value for text it must reject.
        QFAIL("accepted");
    } catch (const QuilloryError& error) {
        // The message quotes the rejected text exactly as given, so empty input appears as ''.
        QCOMPARE(error.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

QTEST_GUILESS_MAIN(TestSharedRoutines)
#include "test_shared_routines.moc"
