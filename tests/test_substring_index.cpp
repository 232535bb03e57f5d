/*
 * Checks SubstringIndex, which is filled one entry at a time with append and then asked whether a
 * candidate string occurs anywhere in those entries. Every answer from occursIn is checked against
 * occursInByScan: in the table cases both must match a fixed expected value, and in the random
 * rounds they must simply agree. The expected values treat the entries as one text in which each
 * entry is followed by "\r\n". That is why a candidate spanning two entries, or ending in the line
 * break after the last entry, counts as found.
 */
#include "collector/SubstringIndex.h"

#include <QRandomGenerator>
#include <QTest>

class TestSubstringIndex : public QObject
{
    Q_OBJECT
private slots:
    void occursIn_data();
    void occursIn();
    void sameAnswersAsScan_randomListsAndCandidates();
};

void TestSubstringIndex::occursIn_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("occurs");
    const QStringList site{QStringLiteral("http://site.test/section/page-000123.html"),
                           QStringLiteral("http://site.test/ab")};
    QTest::newRow("whole entry") << site << site.at(0) << true;
    QTest::newRow("long inner part") << site << QStringLiteral("site.test/section/page") << true;
    QTest::newRow("short inner part") << site << QStringLiteral("e-0001") << true;
    QTest::newRow("prefix of a longer entry")
        << site << QStringLiteral("http://site.test/a") << true;
    QTest::newRow("longer than any entry")
        << site << QStringLiteral("http://site.test/section/page-000123.html?x") << false;
    QTest::newRow("near miss") << site
                               << QStringLiteral("http://site.test/section/page-000124.html")
                               << false;
    QTest::newRow("letter case counts") << site << QStringLiteral("HTTP://site.test/ab") << false;
    // The empty string is a substring of any text, yet both methods must answer false for it.
    QTest::newRow("empty never occurs") << site << QString() << false;
    QTest::newRow("across the line break")
        << site << QStringLiteral("123.html\r\nhttp://site.test/ab") << true;
    QTest::newRow("trailing line break") << site << QStringLiteral("/ab\r\n") << true;
    // With no entries there is no text to search, so even a candidate that looks like the common
    // URL prefix is not found.
    QTest::newRow("empty list") << QStringList{} << QStringLiteral("http://site.test/") << false;
}

void TestSubstringIndex::occursIn()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, candidate);
    QFETCH(bool, occurs);
    SubstringIndex index;
    for (const QString& entry : entries)
        index.append(entry);
    // Both methods are held to the same expected answer, so each table row tests the scan as well
    // as the index.
    QCOMPARE(index.occursIn(candidate), occurs);
    QCOMPARE(index.occursInByScan(candidate), occurs);
}

// The index must give the scan's answer for every kind of candidate; a small alphabet makes
// near misses and partial overlaps common.
void TestSubstringIndex::sameAnswersAsScan_randomListsAndCandidates()
{
    // A fixed seed makes every run draw the same entries and candidates, so a failing candidate
    // can be reproduced.
    QRandomGenerator random(20261213);
    // The alphabet mixes ASCII with one non-ASCII character and has only seven symbols, so random
    // texts often share long runs.
    const QString alphabet = QStringLiteral("ab/.-1中");
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        SubstringIndex index;
        QStringList entries;
        // This draws from 1 to 59 entries and never zero, so entries.at and entries.value below
        // always have an element to return.
        const int count = random.bounded(1, 60);
        for (int i = 0; i < count; ++i) {
            entries.append(QStringLiteral("http://s.t/") + randomText(random.bounded(0, 40)));
            index.append(entries.last());
        }
        for (int probe = 0; probe < 300; ++probe) {
            const QString& entry = entries.at(random.bounded(entries.size()));
            // from lies in [0, size] and length in [0, size - from], so mid never runs past the
            // entry. For example, with size 11 and from 11, length is 0 and the candidate is
            // empty.
            const int from = random.bounded(entry.size() + 1);
            const int length = random.bounded(entry.size() - from + 1);
            QString candidate;
            switch (probe % 6) {
            case 0: // an inner part, a prefix or a suffix, or the whole entry
                candidate = entry.mid(from, length);
                break;
            case 1: // a near miss
                candidate = entry.mid(from, length);
                if (!candidate.isEmpty())
                    candidate[random.bounded(candidate.size())] = alphabet.at(random.bounded(3));
                break;
            case 2: // longer than the entry
                candidate = entry + randomText(random.bounded(1, 4));
                break;
            case 3: // across two entries
                candidate =
                    entry.right(length) + u"\r\n" + entries.value(count > 1 ? 1 : 0).left(from);
                break;
            case 4:
                candidate = QStringLiteral("http://s.t/") + randomText(random.bounded(0, 30));
                break;
            default:
                candidate = randomText(random.bounded(0, 12));
            }
            // Printing the candidate on failure shows exactly which string made the index and the
            // scan disagree.
            QVERIFY2(index.occursIn(candidate) == index.occursInByScan(candidate),
                     qPrintable(candidate));
        }
    }
}

QTEST_GUILESS_MAIN(TestSubstringIndex)
#include "test_substring_index.moc"
