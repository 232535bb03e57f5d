#include "push/sources/HashBuckets.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"

#include <QTest>

// A list of URLs as it is loaded and filtered by the push history.
class TestUrlList : public QObject
{
    Q_OBJECT

private slots:
    void without_keepsUnknownLinesInOrder();
};

void TestUrlList::without_keepsUnknownLinesInOrder()
{
    // Every third line known, every 1000th empty (an empty line is an item of its own and never
    // left out).
    constexpr int Lines = 300000;
    const auto line = [](int n) {
        return n % 1000 == 999 ? QByteArray() : "https://www.example.com/" + QByteArray::number(n);
    };
    QByteArray text;
    std::vector<std::uint64_t> known{urlHash("")};
    QList<QByteArray> expected;
    for (int n = 0; n < Lines; ++n) {
        text += line(n) + "\n";
        if (n % 3 == 0)
            known.push_back(urlHash(line(n)));
        if (n % 3 != 0 || line(n).isEmpty())
            expected.append(line(n));
    }
    const UrlList kept = UrlList::fromUtf8Text(text).without(HashBuckets(known), &urlHash);
    QCOMPARE(kept.count(), expected.size());
    for (qsizetype at = 0; at < kept.count(); ++at) {
        if (kept.utf8At(at) != expected.at(at))
            QFAIL(qPrintable(QStringLiteral("line %1 of the kept list").arg(at)));
    }
}

QTEST_GUILESS_MAIN(TestUrlList)
#include "test_url_list.moc"
