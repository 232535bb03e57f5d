/*
 * Checks SplitDelimited against a table of inputs. pieces_data registers one row per case with the
 * text, a one-character delimiter string and the expected list. QtTest then runs pieces once per
 * row and compares the result. The rows pin down the splitting rules: blanks and control
 * characters end a piece, a delimiter starts a new one, double quotes group text, and a NUL ends
 * the input.
 */
#include "core/SplitDelimited.h"

#include <QTest>

class TestSplitDelimited : public QObject
{
    Q_OBJECT
private slots:
    void pieces_data();
    void pieces();
};

void TestSplitDelimited::pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("expected");

    // Most rows split on a bar. The last two use an equals sign, so the same text splits
    // differently depending on the delimiter.
    const QString bar = QStringLiteral("|");
    QTest::newRow("url and list") << "http://a/urls?site=x&token=t|list.txt" << bar
                                  << QStringList{"http://a/urls?site=x&token=t", "list.txt"};
    QTest::newRow("third run ignored by caller") << "U|L N" << bar << QStringList{"U", "L", "N"};
    QTest::newRow("blank inside url cuts it") << "U1 U2|L" << bar << QStringList{"U1", "U2", "L"};
    QTest::newRow("blanks around delimiter dropped") << "U | L" << bar << QStringList{"U", "L"};
    // Tab, 0x01, 0x1f and CR all count as blanks, so only U and L survive. Compare the
    // ideographic-space row, where U+3000 stays inside the piece.
    QTest::newRow("control characters are blanks")
        << "\tU\x01|\x1fL\r" << bar << QStringList{"U", "L"};
    // Two delimiters in a row yield an empty piece between them. So does a lone delimiter, which
    // gives two empty pieces.
    QTest::newRow("double delimiter gives empty piece")
        << "U||L" << bar << QStringList{"U", "", "L"};
    QTest::newRow("final delimiter adds empty piece") << "U|" << bar << QStringList{"U", ""};
    QTest::newRow("final delimiter after blank") << "U |" << bar << QStringList{"U", ""};
    // Contrast with "U|" just above. A blank after the final delimiter removes the empty trailing
    // piece, leaving {"U"} instead of {"U", ""}.
    QTest::newRow("delimiter then trailing blank") << "U| " << bar << QStringList{"U"};
    QTest::newRow("lone delimiter") << "|" << bar << QStringList{"", ""};
    QTest::newRow("empty text") << "" << bar << QStringList{};
    QTest::newRow("blanks only") << "   " << bar << QStringList{};
    QTest::newRow("one piece") << "  U  " << bar << QStringList{"U"};
    QTest::newRow("quoted keeps blanks and delimiters")
        << "\"a b|c\"|L" << bar << QStringList{"a b|c", "L"};
    QTest::newRow("doubled quote inside quotes")
        << "\"say \"\"hi\"\"\"|L" << bar << QStringList{"say \"hi\"", "L"};
    QTest::newRow("unclosed quote runs to end") << "\"a b|c" << bar << QStringList{"a b|c"};
    QTest::newRow("quote inside a run is ordinary") << "a\"b|L" << bar << QStringList{"a\"b", "L"};
    QTest::newRow("text after closing quote starts a piece")
        << "\"a\"b|L" << bar << QStringList{"a", "b", "L"};
    // The length 5 keeps the embedded NUL in the QString. Everything from it on, here "X", is
    // dropped.
    QTest::newRow("nul ends the text")
        << QString::fromUtf16(u"U|L\0X", 5) << bar << QStringList{"U", "L"};
    QTest::newRow("ideographic space is not a blank")
        << QStringLiteral("U|L\u3000N") << bar << QStringList{"U", QStringLiteral("L\u3000N")};
    // Only the equals signs split this text. "://", "&" and "." stay inside pieces, giving three
    // pieces for two equals signs.
    QTest::newRow("equals as delimiter, three pieces")
        << "http://d/urls?site=https://w.example.com&token=abc"
        << "=" << QStringList{"http://d/urls?site", "https://w.example.com&token", "abc"};
    QTest::newRow("equals as delimiter, four pieces")
        << "http://d/urls?site=s&token=t&type=mip"
        << "=" << QStringList{"http://d/urls?site", "s&token", "t&type", "mip"};
}

void TestSplitDelimited::pieces()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, expected);
    // Only the first character of the delimiter column is passed, so each row's delimiter must be
    // exactly one character long.
    QCOMPARE(SplitDelimited(text, delimiter.at(0)), expected);
}

// Runs the table under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestSplitDelimited)
#include "test_split_delimited.moc"
