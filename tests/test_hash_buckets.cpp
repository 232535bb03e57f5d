/*
 * Tests HashBuckets, a lookup set of 64-bit hashes, in two forms: a plain set built from a vector,
 * and a position-recording set built from byte runs in each layout. contains_data supplies hashes
 * that must be found and strangers that must not. contains checks membership, size and the last
 * origin reported for each hash.
 */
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
    // Shifting 0xABCDE by 44 fills bits 44 to 63, so all 200 crowded hashes share their high bits
    // and differ only in the low bits. Members are the even values and neighbours are the odd
    // values between them.
    const std::uint64_t top = std::uint64_t(0xABCDE) << 44;
    Hashes crowded, neighbours;
    for (std::uint64_t n = 0; n < 200; ++n) {
        crowded.push_back(top | (n * 2));
        neighbours.push_back(top | (n * 2 + 1));
    }
    Hashes spread, spreadStrangers;
    // Members come from urlHash of the numbers 1 to 100000 and strangers from 100001 to 200000, so
    // the two sets are built from distinct inputs.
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

// Both layouts hold the same, whether the hashes come in one run or in runs of three (a partial
// last hash left out): every member is found, no stranger is, and a set that remembers where
// each hash came from names the last position of a repeated hash, counted across the runs.
void TestHashBuckets::contains()
{
    QFETCH(Hashes, members);
    QFETCH(Hashes, strangers);
    std::vector<HashBuckets::PackedRun> runsOfThree;
    // For five members this gives runs starting at 0 and 3, holding three hashes and two hashes,
    // each viewed as raw bytes.
    for (std::size_t first = 0; first < members.size(); first += 3)
        runsOfThree.push_back(std::as_bytes(
            std::span(members).subspan(first, std::min<std::size_t>(3, members.size() - first))));
    const Hashes cut{0x2222};
    // Only the first 3 of the 8 bytes of 0x2222 are passed, so contains(0x2222) must simply match
    // whether 0x2222 is already among the members.
    runsOfThree.push_back(std::as_bytes(std::span(cut)).first(3));
    const bool cutIsMember = std::count(members.begin(), members.end(), cut[0]) > 0;

    const HashBuckets plain(members);
    // size counts repeats, so the extremes and repeats row expects 5, not 3.
    QCOMPARE(plain.size(), members.size());
    QCOMPARE(plain.empty(), members.empty());
    for (const auto layout : {HashBuckets::Layout::Compact, HashBuckets::Layout::Filtered}) {
        const HashBuckets byPosition(runsOfThree, HashBuckets::Origin::Position, layout);
        QCOMPARE(byPosition.size(), members.size());
        QCOMPARE(byPosition.contains(cut[0]), cutIsMember);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::uint64_t hash = members[i];
            // Searching from the back and converting gives the forward index of the last copy. For
            // {0, ~0, 0, 7, ~0}, hash 0 is found two steps after rbegin, rend minus that iterator
            // is 3, and subtracting 1 gives index 2.
            const auto last =
                std::size_t(members.rend() - std::find(members.rbegin(), members.rend(), hash) - 1);
            QVERIFY2(byPosition.contains(hash), qPrintable(QString::number(hash, 16)));
            QCOMPARE(byPosition.lastOriginOf(hash), std::ptrdiff_t(last));
        }
        for (const std::uint64_t hash : strangers) {
            QVERIFY2(!byPosition.contains(hash), qPrintable(QString::number(hash, 16)));
            QCOMPARE(byPosition.lastOriginOf(hash), std::ptrdiff_t(-1));
        }
    }
    for (const std::uint64_t hash : members)
        QVERIFY(plain.contains(hash));
    for (const std::uint64_t hash : strangers)
        QVERIFY(!plain.contains(hash));
}

QTEST_GUILESS_MAIN(TestHashBuckets)
#include "test_hash_buckets.moc"
