/*
 * Tests the StringCipher routines: block encryption of streams against known vectors, hex text
 * encryption for three key sizes, hex parsing and the length check on decryption, the byte range a
 * stream call covers, and line-break normalising. streamed puts a whole byte array through a
 * stream routine in memory.
 */
#include "update/StringCipher.h"

#include <QBuffer>
#include <QTest>

using namespace StringCipher;

namespace {

// A whole stream routine over bytes in memory.
QByteArray streamed(void (*routine)(QIODevice&, qint64, const QByteArray&, QIODevice&),
                    QByteArray in, const QByteArray& key)
{
    // Count 0 runs the routine over the whole source from its start; output is collected into a
    // new array.
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    routine(source, 0, key, destination);
    return out;
}

} // namespace

class TestStringCipher : public QObject
{
    Q_OBJECT
private slots:
    void fipsVectors_data();
    void fipsVectors();
    void texts_data();
    void texts();
    void decipher_badLength_data();
    void decipher_badLength();
    void streams_countFromCurrentPosition();
    void normaliseLineBreaks_data();
    void normaliseLineBreaks();
};

// FIPS-197 Appendix C: plaintext 00112233…ff under the keys 000102…, for 128, 192, 256 bits.
void TestStringCipher::fipsVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("AES-128") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                             << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("AES-192") << QByteArray::fromHex(
                                    "000102030405060708090a0b0c0d0e0f1011121314151617")
                             << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("AES-256")
        << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
        << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
}

void TestStringCipher::fipsVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    // One 16-byte block encrypts to exactly one block, with no extra padding block, and decrypts
    // back.
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray out = streamed(&EncipherStream, plain, key);
    QCOMPARE(out, cipher);
    QCOMPARE(streamed(&DecipherStream, out, key), plain);
}

void TestStringCipher::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("hexDigits");
    // hexDigits is the length of the upper-case hex, 32 digits per 16-byte block with one byte per
    // character here: 1 to 16 characters take one block, 17 take two, a 46-character text takes
    // three, 96 digits; key size 3 gives no output.
    QTest::newRow("empty") << ""
                           << "abc" << 0 << 0;
    QTest::newRow("1 character") << "a"
                                 << "abc" << 0 << 32;
    QTest::newRow("15 characters") << QString(15, u'x') << "abc" << 0 << 32;
    QTest::newRow("16 characters") << QString(16, u'x') << "abc" << 1 << 32;
    QTest::newRow("17 characters") << QString(17, u'x') << "abc" << 2 << 64;
    QTest::newRow("an address") << "https://config.example.com/quillory/Config.ini"
                                << "qly" << 0 << 96;
    QTest::newRow("no cipher for key size 3") << "abc"
                                              << "abc" << 3 << 0;
}

void TestStringCipher::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, keySize);
    QFETCH(int, hexDigits);
    const QString hex = EncipherText(text, key, keySize);
    QCOMPARE(hex.size(), hexDigits);
    QCOMPARE(hex, hex.toUpper());
    const QString back = DecipherText(hex, key, keySize);
    // A key size above 2 gives empty output both ways.
    if (keySize > 2) {
        QVERIFY(back.isEmpty());
        return;
    }
    // The text, then the padding's NULs.
    QCOMPARE(back.left(text.size()), text);
    QCOMPARE(back.mid(text.size()), QString(back.size() - text.size(), QChar(0)));
    QCOMPARE(DecipherText(hex.toLower(), key, keySize), back);
    QCOMPARE(DecipherText(u"0x" + hex, key, keySize), back); // "0x" is a piece that is no number
    // Only the first 16/24/32 characters of the key count.
    const int keyLength = 16 + 8 * keySize;
    QCOMPARE(EncipherText(text, QString(keyLength, u'k') + u"one", keySize),
             EncipherText(text, QString(keyLength, u'k') + u"two", keySize));
}

void TestStringCipher::decipher_badLength_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("fails");
    // Decrypting needs a multiple of 16 bytes: 30 digits make 15 bytes and 33 make 17, both
    // failing; 31 digits make 15 bytes plus the odd last digit as a byte of its own, 16 in all.
    QTest::newRow("30 digits") << QString(30, u'A') << true;
    QTest::newRow("33 digits") << QString(33, u'A') << true;
    QTest::newRow("31 digits: the last one is a byte of its own") << QString(31, u'A') << false;
}

void TestStringCipher::decipher_badLength()
{
    QFETCH(QString, hex);
    QFETCH(bool, fails);
    // Checked in every row: an odd final digit stands alone, so "0A1" gives 0x0A then 0x01.
    QCOMPARE(HexToBytes(QStringLiteral("0A1")), QByteArray("\x0A\x01", 2));
    try {
        DecipherText(hex, QStringLiteral("abc"), 0);
        // Reaching this line is right only in the 31-digit row.
        QVERIFY(!fails);
    } catch (const EAESError& error) {
        QVERIFY(fails);
        QCOMPARE(error.message(), QStringLiteral("Invalid buffer size for decryption"));
    }
}

void TestStringCipher::streams_countFromCurrentPosition()
{
    const QByteArray key = KeyBlock(QStringLiteral("abc"), 0);
    // A short key is padded with NULs to 16 bytes for size 0.
    QCOMPARE(key, QByteArray("abc") + QByteArray(13, '\0'));
    QByteArray plain(40, 'p');
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    in.seek(30);
    QByteArray out;
    QBuffer encrypted(&out);
    encrypted.open(QIODevice::WriteOnly);
    EncipherStream(in, 100, key, encrypted); // at most what remains: 10 bytes, one block
    QCOMPARE(out.size(), 16);
    EncipherStream(in, 0, key, encrypted); // 0: the whole source from its start
    // From the start, the 40 bytes need three blocks, so the output grows by 48 after the first
    // 16.
    QCOMPARE(out.size(), 16 + 48);
}

void TestStringCipher::normaliseLineBreaks_data()
{
    // Style 1 gives LF, 0 CRLF, 2 CR, and 3 removes breaks; the CR LF CR between a and b becomes a
    // single break, and an unknown style acts like 1.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("result");
    QTest::newRow("no break, unchanged") << "abc" << 0 << "abc";
    QTest::newRow("style 1") << "a\r\n\rb" << 1 << "a\nb";
    QTest::newRow("style 0") << "a\r\n\rb" << 0 << "a\r\nb";
    QTest::newRow("style 2") << "a\nb\rc" << 2 << "a\rb\rc";
    QTest::newRow("style 3") << "a\nb" << 3 << "ab";
    QTest::newRow("other style like 1") << "a\r\nb" << 9 << "a\nb";
}

void TestStringCipher::normaliseLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, result);
    QCOMPARE(NormaliseLineBreaks(text, style), result);
}

QTEST_GUILESS_MAIN(TestStringCipher)
#include "test_string_cipher.moc"
