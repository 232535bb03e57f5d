#include "push/sources/HashBuckets.h"
#include "push/sources/UrlHash.h"

#include <QByteArray>
#include <QTest>

#include <algorithm>
#include <span>

using Hashes = std::vector<std::uint64_t>;

// The set of hashes the push history is tested against.
class TestHashBuckets : public QObject
{
    Q_OBJECT

private slots:
    void contains_data();
    void contains();
};

void TestHashBuckets::contains_data()
{
    QTest::addColumn<Hashes>("members");
    QTest::addColumn<Hashes>("strangers");
    const std::uint64_t top = std::uint64_t(0xABCDE) << 44;
    Hashes crowded, neighbours;
    for (std::uint64_t n = 0; n < 200; ++n) {
        crowded.push_back(top | (n * 2));
        neighbours.push_back(top | (n * 2 + 1));
    }
    Hashes spread, spreadStrangers;
    for (std::uint64_t n = 1; n <= 100000; ++n) {
        spread.push_back(urlHash(QByteArray::number(n)));
        spreadStrangers.push_back(urlHash(QByteArray::number(n + 100000)));
    }
    QTest::newRow("empty") << Hashes{} << Hashes{0, 1, ~std::uint64_t(0)};
    QTest::newRow("one") << Hashes{42} << Hashes{0, 41, 43, ~std::uint64_t(0)};
    QTest::newRow("extremes and repeats")
        << Hashes{0, ~std::uint64_t(0), 0, 7, ~std::uint64_t(0)}
        << Hashes{1, ~std::uint64_t(0) - 1, std::uint64_t(1) << 63};
    QTest::newRow("one crowded bucket") << crowded << neighbours;
    QTest::newRow("a hundred thousand") << spread << spreadStrangers;
}

// The same set whether the hashes come in one run or in runs of three packed bytes (a partial
// last hash left out): every member is found, no stranger is.
void TestHashBuckets::contains()
{
    QFETCH(Hashes, members);
    QFETCH(Hashes, strangers);
    std::vector<HashBuckets::PackedRun> runsOfThree;
    for (std::size_t first = 0; first < members.size(); first += 3)
        runsOfThree.push_back(std::as_bytes(
            std::span(members).subspan(first, std::min<std::size_t>(3, members.size() - first))));
    const Hashes partial{0x1111, 0x2222};
    runsOfThree.push_back(std::as_bytes(std::span(partial)).first(sizeof(std::uint64_t) + 3));
    const std::uint64_t cutOff = partial[1];
    const bool cutOffIsMember = std::count(members.begin(), members.end(), cutOff) > 0;

    const HashBuckets inOne(members);
    const HashBuckets inRuns(runsOfThree);
    QCOMPARE(inOne.size(), members.size());
    QCOMPARE(inRuns.size(), members.size() + 1);
    QCOMPARE(inOne.empty(), members.empty());
    QVERIFY(inRuns.contains(partial[0]));
    QCOMPARE(inRuns.contains(cutOff), cutOffIsMember);
    for (const std::uint64_t hash : members) {
        QVERIFY2(inOne.contains(hash), qPrintable(QString::number(hash, 16)));
        QVERIFY2(inRuns.contains(hash), qPrintable(QString::number(hash, 16)));
    }
    for (const std::uint64_t hash : strangers) {
        QVERIFY2(!inOne.contains(hash), qPrintable(QString::number(hash, 16)));
        QVERIFY2(!inRuns.contains(hash), qPrintable(QString::number(hash, 16)));
    }
}

QTEST_GUILESS_MAIN(TestHashBuckets)
#include "test_hash_buckets.moc"
