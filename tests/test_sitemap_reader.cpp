/*
 * Checks SitemapReader on sitemaps, sitemap indexes, RSS and Atom feeds, robots.txt and plain-text
 * address lists. Bytes go through the read() helper, which feeds them whole or in pieces, calls
 * finish, and collects kind, entries and error text into an Outcome. Most tests require the same
 * Outcome whether the bytes come whole, in pieces of 1 to 7 bytes, one byte at a time, or
 * gzip-compressed, so splitting and compression never change what is read. Further tests cover
 * relative references, broken XML and encodings, URL length in characters, multi-member and nested
 * gzip, count and size limits, a gzip bomb, and readers living side by side.
 */
#include "push/sources/SitemapReader.h"
#include "support/Gzip.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <cstring>
#include <utility>
#include <vector>
#include <zlib.h>

// Registered so the Hint and Kind enums can be columns of data tables and fetched with QFETCH.
Q_DECLARE_METATYPE(SitemapReader::Hint)
Q_DECLARE_METATYPE(SitemapReader::Kind)

namespace {

using Hint = SitemapReader::Hint;
using Kind = SitemapReader::Kind;

// What a reader made of a whole file: entries as "url|lastModified".
struct Outcome
{
    // True only when every addData call and finish succeeded.
    bool ok = false;
    Kind kind = Kind::Unknown;
    QStringList urls;
    QStringList sitemaps;
    QString error;

    // Compares all five fields, error text included, so two readings match only if they stop in
    // the same way with the same partial entries.
    bool operator==(const Outcome&) const = default;
};

QStringList entries(const std::vector<SitemapReader::Entry>& list)
{
    QStringList out;
    for (const SitemapReader::Entry& entry : list)
        out << QString::fromUtf8(entry.url) + u'|' + QString::number(entry.lastModified);
    return out;
}

// Feeds the bytes whole (pieceSize 0), in pieces of pieceSize, or (pieceSize -1) in pieces of
// 1, 2, … 7 bytes in turn; the reader is told the document's address when there is one.
Outcome read(Hint hint, const QByteArray& bytes, qsizetype pieceSize, const QUrl& address = {})
{
    SitemapReader reader(hint);
    if (!address.isEmpty())
        reader.setDocumentAddress(address);
    bool ok = true;
    qsizetype step = 0;
    // Example with pieceSize -1 and 30 bytes: the pieces are 1 to 7 bytes (28 in all), then 1,
    // then the last byte alone though 2 were due, as min caps it. pos may then pass the end, which
    // ends the loop.
    for (qsizetype pos = 0; pos < bytes.size();) {
        // pieceSize 0 asks for the whole size, so the first piece is everything.
        const qsizetype size = pieceSize == 0  ? bytes.size()
                               : pieceSize > 0 ? pieceSize
                                               : 1 + step++ % 7;
        const bool accepted = reader.addData(
            QByteArrayView(bytes).sliced(pos).first(std::min(size, bytes.size() - pos)));
        // Once refused, the reader stays so.
        if (!ok && accepted)
            return {};
        ok = ok && accepted;
        pos += size;
    }
    const bool finished = reader.finish();
    // The same rule for finish: it must not succeed after a refused piece.
    if (!ok && finished)
        return {};
    // Entries and error text are taken whatever the result, so partial entries are compared as
    // well.
    return {ok && finished, reader.kind(), entries(reader.urls()), entries(reader.sitemaps()),
            reader.errorText()};
}

// An expected entry in entries()'s form; seconds 0 stands for no date.
QString at(const char* url, qint64 seconds = 0)
{
    return QString::fromUtf8(url) + u'|' + QString::number(seconds);
}

// Seconds since the epoch of a UTC time, for expected lastModified values.
qint64 utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc())
        .toSecsSinceEpoch();
}

const QByteArray SitemapNs = "http://www.sitemaps.org/schemas/sitemap/0.9";

// A little-endian byte-order mark, then the QString's code units as they lie in memory.
QByteArray utf16le(const QString& text)
{
    return QByteArray("\xFF\xFE") +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A big-endian byte-order mark, then each UTF-16 code unit high byte first. A character beyond
// U+FFFF is two code units, so it goes out as a surrogate pair.
QByteArray utf16be(const QString& text)
{
    QByteArray out("\xFE\xFF");
    for (const QChar c : text)
        out += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return out;
}

// Text in a named encoding through QStringEncoder, for inputs whose bytes are easier built than
// written out.
QByteArray encoded(const char* encoding, const QString& text)
{
    QStringEncoder encoder(encoding);
    return encoder(text);
}

const QByteArray UrlsetStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"" + SitemapNs + "\">\n";

// The closing tag takes the line after the body's last newline.
QByteArray urlset(const QByteArray& body)
{
    return UrlsetStart + body + "</urlset>\n";
}

} // namespace

class TestSitemapReader : public QObject
{
    Q_OBJECT
private slots:
    void read_sameWholeInPiecesAndGzipped_data();
    void read_sameWholeInPiecesAndGzipped();
    void relativeReferences_areResolvedAgainstTheirBase_data();
    void relativeReferences_areResolvedAgainstTheirBase();
    void atomLinks_onlyTheAlternateNamesTheEntrysPage_data();
    void atomLinks_onlyTheAlternateNamesTheEntrysPage();
    void brokenXml_isRefusedWithItsLine_data();
    void brokenXml_isRefusedWithItsLine();
    void urlLength_countsCharactersNotCodeUnits_data();
    void urlLength_countsCharactersNotCodeUnits();
    void gzip_everyMemberAndAnInnerLayer_areRead_data();
    void gzip_everyMemberAndAnInnerLayer_areRead();
    void gzip_truncatedOrCorrupt_isRefused_data();
    void gzip_truncatedOrCorrupt_isRefused();
    void limits_data();
    void limits();
    void gzipBomb_stopsAtTheSizeLimit_withoutInflatingTheRest();
    void readers_keepTheirEntriesWhileOthersComeAndGo();
};

void TestSitemapReader::read_sameWholeInPiecesAndGzipped_data()
{
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("sitemaps");
    QTest::addColumn<QString>("error"); // how errorText() starts

    const QStringList none;

    // Lastmod forms and their expected times: "2024" gives 1 January and "2024-05" gives 1 May.
    // 07:08 at +02:00 gives 05:08 UTC, and 07:08:09.123 at -05:30 gives 12:38:09 with the fraction
    // dropped. "yesterday", 30 February and a time with no zone give 0. &amp;, a character
    // reference and CDATA are decoded, spaces around a <loc> are trimmed, and an upper-case scheme
    // stays as written. The last two <url>s have no usable <loc>; they add nothing and raise no
    // error.
    QTest::newRow("urlset: entities, CDATA, every lastmod form")
        << Hint::Xml
        << urlset("<url><loc>https://www.example.com/?a=1&amp;b=2</loc><lastmod>2024</lastmod>"
                  "</url>\n"
                  "<url><loc>\n  https://www.example.com/caf&#xE9;\n</loc>"
                  "<lastmod>2024-05</lastmod></url>\n"
                  "<url><loc><![CDATA[https://www.example.com/c?x=<y>]]></loc>"
                  "<lastmod>2024-05-06</lastmod></url>\n"
                  "<url><lastmod>2024-05-06T07:08+02:00</lastmod>"
                  "<loc>https://www.example.com/d</loc></url>\n"
                  "<url><loc>HTTP://www.example.com/e</loc>"
                  "<lastmod>2024-05-06T07:08:09Z</lastmod></url>\n"
                  "<url><loc>https://www.example.com/f</loc>"
                  "<lastmod>2024-05-06T07:08:09.123-05:30</lastmod></url>\n"
                  "<url><loc>https://www.example.com/g</loc><lastmod>yesterday</lastmod></url>\n"
                  "<url><loc>https://www.example.com/h</loc><lastmod>2024-02-30</lastmod></url>\n"
                  "<url><loc>https://www.example.com/i</loc>"
                  "<lastmod>2024-05-06T07:08:09</lastmod></url>\n"
                  "<url><changefreq>daily</changefreq></url>\n"
                  "<url><loc>  </loc></url>\n")
        << true << Kind::UrlSet
        << QStringList{at("https://www.example.com/?a=1&b=2", utc(2024, 1, 1)),
                       at("https://www.example.com/caf\u00e9", utc(2024, 5, 1)),
                       at("https://www.example.com/c?x=<y>", utc(2024, 5, 6)),
                       at("https://www.example.com/d", utc(2024, 5, 6, 5, 8)),
                       at("HTTP://www.example.com/e", utc(2024, 5, 6, 7, 8, 9)),
                       at("https://www.example.com/f", utc(2024, 5, 6, 12, 38, 9)),
                       at("https://www.example.com/g"),
                       at("https://www.example.com/h"),
                       at("https://www.example.com/i")}
        << none << QString();

    // No sitemap namespace, so <url> and <loc> are read in no namespace. Elements of the image,
    // xhtml and news extensions are passed over even when they hold addresses. The second <url>
    // has no <loc> of its own, so only one entry results.
    QTest::newRow("urlset without namespace: extensions ignored whatever they hold")
        << Hint::Xml
        << QByteArray("<urlset xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\"\n"
                      "        xmlns:xhtml=\"http://www.w3.org/1999/xhtml\"\n"
                      "        xmlns:news=\"http://www.google.com/schemas/sitemap-news/0.9\">\n"
                      "<url><loc>https://www.example.com/1</loc>\n"
                      "  <image:image><image:loc>/relative.jpg</image:loc></image:image>\n"
                      "  <xhtml:link rel=\"alternate\" hreflang=\"de\" href=\"/de/1\"/>\n"
                      "  <news:news><news:publication_date>2020-01-01</news:publication_date>"
                      "</news:news>\n"
                      "  <changefreq>daily</changefreq><priority>0.5</priority>\n"
                      "</url>\n"
                      "<url><image:image><image:loc>https://cdn.example.com/2.jpg</image:loc>"
                      "</image:image></url>\n"
                      "</urlset>")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/1")} << none
        << QString();

    // The sitemap namespace is bound to sm:, so only sm:loc and sm:lastmod count. The unprefixed
    // lastmod, the <url> of no namespace, and the last sm:url, whose prefix is rebound to another
    // namespace, are all passed over. Contrast the row above, where the namespace is absent and
    // elements of no namespace are read.
    QTest::newRow("a prefixed sitemap namespace; elements of no namespace passed over")
        << Hint::Xml
        << QByteArray("<sm:urlset xmlns:sm=\"" + SitemapNs +
                      "\">\n"
                      "<sm:url><sm:loc>https://www.example.com/a</sm:loc>"
                      "<lastmod>2020-01-01</lastmod><sm:lastmod>2024</sm:lastmod></sm:url>\n"
                      "<url><loc>https://www.example.com/not-a-sitemap-url</loc></url>\n"
                      "<sm:url xmlns:sm=\"urn:other\"><sm:loc>https://www.example.com/c</sm:loc>"
                      "</sm:url>\n"
                      "</sm:urlset>")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/a", utc(2024, 1, 1))}
        << none << QString();
    // The default and s: prefixes both name the sitemap namespace, so url, s:url, lastmod and
    // s:lastmod mix freely. <lo>, <locale>, <lastmodified> and <urls> only start like the right
    // names and are passed over.
    QTest::newRow("one namespace under two names; names that begin like the sitemap's")
        << Hint::Xml
        << QByteArray("<urlset xmlns=\"" + SitemapNs + "\" xmlns:s=\"" + SitemapNs +
                      "\">\n"
                      "<s:url><lo>https://www.example.com/no</lo><locale>https://www.example.com/"
                      "no</locale><s:loc>https://www.example.com/a</s:loc>"
                      "<lastmodified>2020-01-01</lastmodified><lastmod>2024-01-01</lastmod>"
                      "</s:url>\n"
                      "<url><loc>https://www.example.com/b</loc><s:lastmod>2024-02-01</s:lastmod>"
                      "</url>\n"
                      "<urls><loc>https://www.example.com/no</loc></urls>\n"
                      "</urlset>")
        << true << Kind::UrlSet
        << QStringList{at("https://www.example.com/a", utc(2024, 1, 1)),
                       at("https://www.example.com/b", utc(2024, 2, 1))}
        << none << QString();
    // Text inside <loc> is gathered across a comment and nested elements, then trimmed, giving
    // .../abcd. A lastmod in CDATA is read like plain text.
    QTest::newRow("<loc> with a comment and markup inside")
        << Hint::Xml
        << urlset("<url><loc> https://www.example.com/<!-- a comment -->a<b>b<i>c</i></b>d "
                  "</loc><lastmod><![CDATA[2024-05-06]]></lastmod></url>\n")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/abcd", utc(2024, 5, 6))}
        << none << QString();

    // In an index, <sitemap> entries go to sitemaps() and urls() stays empty; +00:00 gives the
    // same time as Z.
    QTest::newRow("sitemap index")
        << Hint::Xml
        << QByteArray("<sitemapindex xmlns=\"" + SitemapNs +
                      "\">\n"
                      "<sitemap><loc>https://www.example.com/s1.xml.gz</loc>"
                      "<lastmod>2024-05-06T07:08:09+00:00</lastmod></sitemap>\n"
                      "<sitemap><loc>https://www.example.com/s2.xml</loc></sitemap>\n"
                      "</sitemapindex>")
        << true << Kind::SitemapIndex << none
        << QStringList{at("https://www.example.com/s1.xml.gz", utc(2024, 5, 6, 7, 8, 9)),
                       at("https://www.example.com/s2.xml")}
        << QString();

    // Only item links count, so the channel's <link> and the atom:link are passed over. 10:00 at
    // +0800 gives 02:00 UTC, and "7 May 24 10:00 EST" gives 15:00 UTC. dc:date serves when there
    // is no pubDate, and an unreadable date gives 0. The mailto: link and the item without a link
    // add nothing and raise no error.
    QTest::newRow("rss: item links, dates by pubDate or dc:date, other links passed over")
        << Hint::Xml
        << QByteArray(
               "<?xml version=\"1.0\"?>\n"
               "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
               "     xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
               "<channel><title>T</title><link>https://www.example.com/</link>\n"
               "<atom:link href=\"https://www.example.com/feed\" rel=\"self\"/>\n"
               "<item><title>A</title><link>https://www.example.com/a</link>"
               "<pubDate>Tue, 07 May 2024 10:00:00 +0800</pubDate></item>\n"
               "<item><link> https://www.example.com/b </link>"
               "<dc:date>2024-05-06T00:00:00Z</dc:date></item>\n"
               "<item><link>mailto:editor@example.com</link></item>\n"
               "<item><title>no link</title></item>\n"
               "<item><link>https://www.example.com/c</link><pubDate>7 May 24 10:00 EST</pubDate>"
               "</item>\n"
               "<item><link>https://www.example.com/d</link><pubDate>someday</pubDate></item>\n"
               "</channel></rss>\n")
        << true << Kind::Feed
        << QStringList{at("https://www.example.com/a", utc(2024, 5, 7, 2)),
                       at("https://www.example.com/b", utc(2024, 5, 6)),
                       at("https://www.example.com/c", utc(2024, 5, 7, 15)),
                       at("https://www.example.com/d")}
        << none << QString();

    // An entry's alternate link names its page and the edit link does not. updated wins over
    // published, with 01:02:03 at +01:00 giving 00:02:03 UTC, and published serves alone in the
    // second entry. With no document address, the relative link adds nothing.
    QTest::newRow("atom: the alternate link, updated before published")
        << Hint::Xml
        << QByteArray(
               "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
               "<title>T</title><link href=\"https://www.example.com/\"/>\n"
               "<updated>2024-05-06T00:00:00Z</updated>\n"
               "<entry><link rel=\"edit\" href=\"https://www.example.com/api/1\"/>\n"
               "  <link rel=\"alternate\" type=\"text/html\" href=\"https://www.example.com/a\"/>\n"
               "  <updated>2024-05-06T01:02:03+01:00</updated>"
               "<published>2024-01-01T00:00:00Z</published></entry>\n"
               "<entry><link href=\"https://www.example.com/b\"/>"
               "<published>2024-01-01T00:00:00Z</published></entry>\n"
               "<entry><link href=\"/relative\"/></entry>\n"
               "</feed>")
        << true << Kind::Feed
        << QStringList{at("https://www.example.com/a", utc(2024, 5, 6, 0, 2, 3)),
                       at("https://www.example.com/b", utc(2024, 1, 1))}
        << none << QString();

    // The field name matches in any case, with spaces allowed around the colon. '#' starts a
    // comment, so the commented line is skipped and trailing notes are cut. A lone CR ends a line,
    // and the last line needs no line break. /relative.xml has no address to resolve against and
    // is dropped without an error.
    QTest::newRow("robots.txt: Sitemap lines anywhere, any case, comments")
        << Hint::Robots
        << QByteArray("User-agent: *\r\n"
                      "Disallow: /private # keep out\r\n"
                      "sitemap: https://www.example.com/sitemap.xml\r\n"
                      "  SITEMAP :   https://www.example.com/news.xml.gz   # news\n"
                      "Sitemap: /relative.xml\n"
                      "# Sitemap: https://www.example.com/commented.xml\n"
                      "User-agent: Googlebot\rAllow: /\r"
                      "Sitemap:https://cdn.example.com/s.xml")
        << true << Kind::Robots << none
        << QStringList{at("https://www.example.com/sitemap.xml"),
                       at("https://www.example.com/news.xml.gz"),
                       at("https://cdn.example.com/s.xml")}
        << QString();
    // A robots.txt with no Sitemap lines, even an empty one, succeeds with no entries, unlike the
    // empty XML file further down.
    QTest::newRow("robots.txt without Sitemap lines")
        << Hint::Robots << QByteArray("User-agent: *\nDisallow:\n") << true << Kind::Robots << none
        << none << QString();
    QTest::newRow("robots.txt, empty")
        << Hint::Robots << QByteArray() << true << Kind::Robots << none << none << QString();

    // Not starting with '<', the input is read as a list of addresses even under the Xml hint. The
    // UTF-8 byte-order mark, CRLF, blank lines and surrounding spaces are dropped.
    QTest::newRow("plain text: BOM, CRLF, blank lines, UTF-8")
        << Hint::Xml
        << QByteArray("\xEF\xBB\xBFhttps://www.example.com/a\r\n\r\n"
                      "  HTTP://www.example.com/b  \r\n"
                      "https://www.example.com/\xE4\xB8\xAD\r\n")
        << true << Kind::PlainText
        << QStringList{at("https://www.example.com/a"), at("HTTP://www.example.com/b"),
                       at("https://www.example.com/\xE4\xB8\xAD")}
        << none << QString();
    QTest::newRow("plain text: a line that is not an address")
        << Hint::Xml << QByteArray("\r\n\nhttps://www.example.com/a\r\nwww.example.com/b\n")
        << false << Kind::PlainText << QStringList{at("https://www.example.com/a")} << none
        << "line 4 is not an address";
    // Hint::PlainText wins over the '<' that would otherwise start XML.
    QTest::newRow("plain text by hint, though it starts with '<'")
        << Hint::PlainText << QByteArray("<https://www.example.com/a>\n") << false
        << Kind::PlainText << none << none << "line 1 is not an address";

    // Blank lines before the declaration are allowed, and the declared ISO-8859-1 is used to
    // decode the path's byte.
    QTest::newRow("XML declared ISO-8859-1, blank lines before it")
        << Hint::Xml
        << QByteArray("\n\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                      "<urlset><url><loc>https://www.example.com/caf\xE9</loc></url></urlset>")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/caf\u00e9")} << none
        << QString();
    // The declared GBK is used to decode the path; entries are compared as QStrings built from
    // UTF-8.
    QTest::newRow("XML declared GBK")
        << Hint::Xml
        << QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
                      "<urlset><url><loc>https://www.example.com/\xD6\xD0\xCE\xC4</loc></url>"
                      "</urlset>")
        << true << Kind::UrlSet
        << QStringList{at("https://www.example.com/\xE4\xB8\xAD\xE6\x96\x87")} << none << QString();
    // An unknown declared encoding refuses the file while the kind is still Unknown.
    QTest::newRow("XML in an encoding nobody knows")
        << Hint::Xml << QByteArray("<?xml version=\"1.0\" encoding=\"x-unheard-of\"?>\n<urlset/>")
        << false << Kind::Unknown << none << none
        << "the encoding \"x-unheard-of\" is not supported";
    // The byte-order mark tells UTF-16, and the declaration agrees with it.
    QTest::newRow("XML in UTF-16 with a byte-order mark")
        << Hint::Xml
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                  "<urlset><url><loc>https://www.example.com/\u4e2d</loc></url>"
                                  "</urlset>"))
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/\xE4\xB8\xAD")} << none
        << QString();

    // The declared Big5 is used to decode bytes built by encoded().
    QTest::newRow("XML declared Big5")
        << Hint::Xml
        << QByteArray("<?xml version=\"1.0\" encoding=\"Big5\"?>\n<urlset><url><loc>"
                      "https://www.example.com/" +
                      encoded("Big5", QStringLiteral("\u4e2d\u6587")) + "</loc></url></urlset>")
        << true << Kind::UrlSet
        << QStringList{at("https://www.example.com/\xE4\xB8\xAD\xE6\x96\x87")} << none << QString();
    // Big-endian UTF-16 with a surrogate pair, which must decode to one character.
    QTest::newRow("XML in UTF-16BE, a character beyond U+FFFF")
        << Hint::Xml
        << utf16be(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                  "<urlset><url><loc>https://www.example.com/\U0001D538</loc></url>"
                                  "</urlset>"))
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/\xF0\x9D\x94\xB8")}
        << none << QString();

    // A root element that is no sitemap or feed refuses the file by its name, and the kind stays
    // Unknown.
    QTest::newRow("an HTML page")
        << Hint::Xml
        << QByteArray("<!DOCTYPE html>\n<html><head><title>Not found</title></head></html>")
        << false << Kind::Unknown << none << none << "not a sitemap: the root element is <html>";
    // The XHTML namespace does not change this, and the cut-off document never reaches its end.
    QTest::newRow("an XHTML page")
        << Hint::Xml << QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>")
        << false << Kind::Unknown << none << none << "not a sitemap: the root element is <html>";
    QTest::newRow("malformed XML: a mismatched end tag")
        << Hint::Xml
        << urlset("<url><loc>https://www.example.com/a</loc></url>\n"
                  "<url><loc>https://www.example.com/b</loc></uel>\n")
        << false << Kind::UrlSet << none << none << "XML error at line 4: ";
    // Not XML: which address a generator that forgot to escape meant is a guess ("&lt=3" could
    // be "<=3" as well).
    QTest::newRow("a bare ampersand, refused")
        << Hint::Xml << urlset("<url><loc>https://www.example.com/?a=1&b=2&lt=3</loc></url>\n")
        << false << Kind::UrlSet << none << none << "XML error at line 3: ";
    QTest::newRow("a second root element")
        << Hint::Xml << urlset("<url><loc>https://www.example.com/a</loc></url>\n") + "<urlset/>"
        << false << Kind::UrlSet << none << none
        << "XML error at line 5: a second root element <urlset>";
    QTest::newRow("truncated XML")
        << Hint::Xml << urlset("<url><loc>https://www.example.com/a</loc></url>\n").chopped(10)
        << false << Kind::UrlSet << none << none
        << "XML error at line 4: the file ends inside an element";
    // An internal subset declaring entities is refused on its DOCTYPE's line, before the root
    // element, so the kind stays Unknown.
    QTest::newRow("a DTD with entities")
        << Hint::Xml
        << QByteArray("<?xml version=\"1.0\"?>\n"
                      "<!DOCTYPE urlset [<!ENTITY a \"aaaaaaaaaa\">\n"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                      "<urlset><url><loc>https://www.example.com/&b;</loc></url></urlset>")
        << false << Kind::Unknown << none << none
        << "line 2: a document type declaration (<!DOCTYPE urlset>) is not allowed";
    // The '[' inside the quoted system identifier must not be taken for the subset; the real empty
    // subset after it is still refused.
    QTest::newRow("an empty internal subset, after a system identifier with a '['")
        << Hint::Xml
        << QByteArray("<!DOCTYPE urlset SYSTEM \"https://www.example.com/dtd?v=[1]\" []>\n"
                      "<urlset><url><loc>https://www.example.com/a</loc></url></urlset>")
        << false << Kind::Unknown << none << none
        << "line 1: a document type declaration (<!DOCTYPE urlset>) is not allowed with an "
           "internal subset";
    // Nothing is fetched or declared: the declaration is passed over.
    QTest::newRow("a DOCTYPE naming the root element only")
        << Hint::Xml
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE urlset>\n<urlset xmlns=\"" + SitemapNs +
                      "\"><url><loc>https://www.example.com/a</loc></url></urlset>")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/a")} << none
        << QString();
    // The same quoted '[' with no subset: the declaration is passed over.
    QTest::newRow("a DOCTYPE with a '[' in its system identifier")
        << Hint::Xml
        << QByteArray("<!DOCTYPE urlset SYSTEM 'https://www.example.com/dtd?v=[1]'>\n"
                      "<urlset><url><loc>https://www.example.com/a</loc></url></urlset>")
        << true << Kind::UrlSet << QStringList{at("https://www.example.com/a")} << none
        << QString();
    // A public and system identifier alone do not make the DOCTYPE refused; the items are read as
    // feed links.
    QTest::newRow("RSS 0.91 with its standard DOCTYPE")
        << Hint::Xml
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                      "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\"\n"
                      "            \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n"
                      "<rss version=\"0.91\"><channel><title>T</title>"
                      "<link>https://www.example.com/</link><description>D</description>"
                      "<language>en-us</language>\n"
                      "<item><title>Caf\xE9</title><link>https://www.example.com/a</link></item>\n"
                      "<item><title>B</title><link>https://www.example.com/b</link></item>\n"
                      "</channel></rss>\n")
        << true << Kind::Feed
        << QStringList{at("https://www.example.com/a"), at("https://www.example.com/b")} << none
        << QString();
    // A DOCTYPE is allowed only once and only before the root element.
    QTest::newRow("a DOCTYPE after the root element")
        << Hint::Xml
        << urlset("<url><loc>https://www.example.com/a</loc></url>\n") + "<!DOCTYPE urlset>"
        << false << Kind::UrlSet << none << none
        << "XML error at line 5: a document type declaration belongs once before the root element";
    QTest::newRow("a second DOCTYPE")
        << Hint::Xml << QByteArray("<!DOCTYPE urlset>\n<!DOCTYPE urlset>\n<urlset/>") << false
        << Kind::Unknown << none << none
        << "XML error at line 2: a document type declaration belongs once before the root element";
    // A relative <loc> refuses the file with its line and its text quoted, while the entry read
    // before it is kept.
    QTest::newRow("a relative loc")
        << Hint::Xml
        << urlset("<url><loc>https://www.example.com/a</loc></url>\n<url><loc>/b</loc></url>\n")
        << false << Kind::UrlSet << QStringList{at("https://www.example.com/a")} << none
        << "line 4: <loc> is not an absolute http or https address: \"/b\"";
    // In an index the same check applies: a javascript: address is not http or https.
    QTest::newRow("a javascript: loc in an index")
        << Hint::Xml
        << QByteArray("<sitemapindex xmlns=\"" + SitemapNs +
                      "\">\n<sitemap><loc>javascript:alert(1)</loc></sitemap></sitemapindex>")
        << false << Kind::SitemapIndex << none << none
        << "line 2: <loc> is not an absolute http or https address";
    const QByteArray longest = "https://www.example.com/" + QByteArray(2048 - 24, 'a');
    QTest::newRow("a loc of the longest length")
        << Hint::Xml << urlset("<url><loc>" + longest + "</loc></url>\n") << true << Kind::UrlSet
        << QStringList{at(longest.constData())} << none << QString();
    QTest::newRow("a loc one character longer")
        << Hint::Xml << urlset("<url><loc>" + longest + "b</loc></url>\n") << false << Kind::UrlSet
        << none << none << "line 3: <loc> is longer than 2048 characters";
    // An empty file, or one of only a byte-order mark, spaces, a tab and line breaks, is refused
    // as empty under the Xml hint.
    QTest::newRow("an empty file") << Hint::Xml << QByteArray() << false << Kind::Unknown << none
                                   << none << "the file is empty";
    QTest::newRow("a file of blank lines")
        << Hint::Xml << QByteArray("\xEF\xBB\xBF \r\n\t\n") << false << Kind::Unknown << none
        << none << "the file is empty";
    // Under PlainText, line breaks alone make a list that holds no addresses.
    QTest::newRow("an empty plain-text sitemap")
        << Hint::PlainText << QByteArray("\n\n") << false << Kind::PlainText << none << none
        << "the file holds no addresses";
}

void TestSitemapReader::read_sameWholeInPiecesAndGzipped()
{
    QFETCH(Hint, hint);
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(Kind, kind);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, sitemaps);
    QFETCH(QString, error);

    const Outcome whole = read(hint, input, 0);
    QCOMPARE(whole.urls, urls);
    QCOMPARE(whole.sitemaps, sitemaps);
    // The expected error is a prefix: XML errors carry the parser's own message after the line.
    QVERIFY2(whole.error.startsWith(error), qPrintable(whole.error));
    // A prefix check alone passes any text for an empty expected error, so emptiness is compared
    // as well.
    QCOMPARE(whole.error.isEmpty(), error.isEmpty());
    QCOMPARE(whole.ok, ok);
    QCOMPARE(whole.kind, kind);

    // Every way of feeding must give exactly the same Outcome as the whole read, error text and
    // partial entries included.
    QVERIFY(read(hint, input, -1) == whole);
    QVERIFY(read(hint, input, 1) == whole);
    // The hint stays the same for compressed bytes, so the reader has to recognise gzip from the
    // bytes themselves.
    const QByteArray compressed = gzip(input);
    QVERIFY(read(hint, compressed, 0) == whole);
    QVERIFY(read(hint, compressed, -1) == whole);
}

void TestSitemapReader::relativeReferences_areResolvedAgainstTheirBase_data()
{
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<QString>("address"); // the document's, given to the reader
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("sitemaps");
    QTest::addColumn<QString>("error"); // how errorText() starts

    const QStringList none;
    const QString noAddress;

    // With no document address, the feed's absolute xml:base alone resolves both a bare name and a
    // path from the host root.
    QTest::newRow("atom: the feed's xml:base alone")
        << Hint::Xml << noAddress
        << QByteArray(
               "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
               "xml:base=\"https://www.example.com/blog/\">\n"
               "<title>T</title><id>urn:uuid:1</id>\n"
               "<entry><title>1</title><link href=\"one.html\"/></entry>\n"
               "<entry><title>2</title><link rel=\"alternate\" href=\"/blog/two.html\"/>"
               "</entry>\n"
               "<entry><title>3</title><link href=\"https://www.example.com/blog/three.html\"/>"
               "<updated>2024-05-06T00:00:00Z</updated></entry>\n"
               "</feed>")
        << QStringList{at("https://www.example.com/blog/one.html"),
                       at("https://www.example.com/blog/two.html"),
                       at("https://www.example.com/blog/three.html", utc(2024, 5, 6))}
        << none << QString();

    // Each xml:base is resolved against the base above it, the feed's against the address.
    QTest::newRow("atom: xml:base at every level, over the document's address")
        << Hint::Xml << QStringLiteral("https://www.example.com/feeds/atom.xml")
        << QByteArray(
               "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"../blog/\">\n"
               "<entry xml:base=\"2024/\"><link href=\"one.html\"/></entry>\n"
               "<entry xml:base=\"/news/\"><link xml:base=\"sport/\" "
               "href=\"two.html?a=1&amp;b=2#top\"/></entry>\n"
               "<entry xml:base=\"https://cdn.example.org/x/y/\"><link "
               "href=\"../three\"/></entry>\n"
               "<entry><link href=\"mailto:editor@example.com\"/><link href=\"//m.example.com/4\"/>"
               "</entry>\n"
               "<entry><link rel=\"alternate\" href=\"\"/><link rel=\"edit\" href=\"api/5\"/>"
               "</entry>\n"
               "<entry><link href=\"&#x4E2D;&#x6587; 6.html\"/></entry>\n"
               "<entry xml:base=\"ftp://files.example.com/\"><link href=\"7\"/></entry>\n"
               "<entry><link href=\"8&#10;.html\"/></entry>\n"
               "</feed>")
        << QStringList{at("https://www.example.com/blog/2024/one.html"),
                       at("https://www.example.com/news/sport/two.html?a=1&b=2#top"),
                       at("https://cdn.example.org/x/three"), at("https://m.example.com/4"),
                       at("https://www.example.com/blog/%E4%B8%AD%E6%96%87%206.html")}
        << none << QString();
    // A relative feed xml:base with no document address gives no base, so the link is dropped
    // without an error.
    QTest::newRow("atom: a relative xml:base and no address")
        << Hint::Xml << noAddress
        << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"blog/\">"
                      "<entry><link href=\"a\"/></entry></feed>")
        << none << none << QString();
    // Resolved against https://www.example.com/…, of the longest length an address may have.
    const QByteArray longest(2048 - 24, 'a');
    const QByteArray longestUrl = "https://www.example.com/" + longest;
    QTest::newRow("atom: a resolved link longer than an address may be")
        << Hint::Xml << QStringLiteral("https://www.example.com/atom.xml")
        << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<entry><link href=\"" +
                      longest + "\"/></entry>\n<entry><link href=\"" + longest +
                      "b\"/></entry>\n</feed>")
        << QStringList{at(longestUrl.constData())} << none
        << "line 3: a feed link is longer than 2048 characters";

    // Links resolve against the item's xml:base or else the document address, never the channel's
    // <link>. "/a" goes to the host root, and " b?x=1&amp;y=2 " is trimmed and resolved into
    // /feed/. An empty link and a javascript: link are skipped, so that item's next link c counts.
    // A link with a line break inside adds nothing.
    QTest::newRow("rss: relative links against the item's xml:base or the document's address")
        << Hint::Xml << QStringLiteral("https://www.example.com/feed/rss.xml")
        << QByteArray("<rss version=\"2.0\"><channel><link>https://www.example.com/</link>\n"
                      "<item><link>/a</link></item>\n"
                      "<item><link> b?x=1&amp;y=2 </link>"
                      "<pubDate>Tue, 07 May 2024 10:00:00 GMT</pubDate></item>\n"
                      "<item><link></link></item>\n"
                      "<item><link>javascript:void(0)</link><link>c</link></item>\n"
                      "<item xml:base=\"https://news.example.com/2024/\"><link>d</link></item>\n"
                      "<item><link>e\nf</link></item>\n"
                      "</channel></rss>")
        << QStringList{at("https://www.example.com/a"),
                       at("https://www.example.com/feed/b?x=1&y=2", utc(2024, 5, 7, 10)),
                       at("https://www.example.com/feed/c"), at("https://news.example.com/2024/d")}
        << none << QString();

    // Sitemap lines resolve against the robots.txt address: a rooted path, a relative path, and a
    // network-path reference that takes https from the base. An ftp address, an empty value and
    // the 2049-character result are dropped without failing the file.
    QTest::newRow("robots.txt: Sitemap lines relative to robots.txt")
        << Hint::Robots << QStringLiteral("https://www.example.com/robots.txt")
        << QByteArray("User-agent: *\n"
                      "Sitemap: /sitemap.xml\n"
                      "Sitemap: sitemaps/news.xml.gz # news\n"
                      "Sitemap: //cdn.example.com/s.xml\n"
                      "Sitemap: ftp://files.example.com/s.xml\n"
                      "Sitemap:\n"
                      "Sitemap: " +
                      longest + "\nSitemap: " + longest + "b\n")
        << none
        << QStringList{at("https://www.example.com/sitemap.xml"),
                       at("https://www.example.com/sitemaps/news.xml.gz"),
                       at("https://cdn.example.com/s.xml"), at(longestUrl.constData())}
        << QString();
    // RFC 3986 section 5.4's examples ('#' starts a comment in robots.txt, so none with a
    // fragment); "g:h" and "http:g" name no http address with a host.
    const std::pair<const char*, const char*> rfcExamples[] = {
        {"g:h", nullptr},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"g;x?y", "http://a/b/c/g;x?y"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"http:g", nullptr}};
    // One Sitemap line per reference; only references with a target are expected, in the same
    // order.
    QByteArray examples;
    QStringList targets;
    for (const auto& [reference, target] : rfcExamples) {
        examples += "Sitemap: " + QByteArray(reference) + '\n';
        if (target)
            targets << at(target);
    }
    // The base address the table's targets are resolved from.
    QTest::newRow("robots.txt: RFC 3986's examples")
        << Hint::Robots << QStringLiteral("http://a/b/c/d;p?q") << examples << none << targets
        << QString();

    QTest::newRow("a sitemap's <loc> stays absolute, whatever its address and xml:base")
        << Hint::Xml << QStringLiteral("https://www.example.com/sitemap.xml")
        << QByteArray("<urlset xmlns=\"" + SitemapNs +
                      "\" xml:base=\"https://www.example.com/\">\n"
                      "<url><loc>https://www.example.com/a</loc></url>\n<url><loc>b</loc></url>\n"
                      "</urlset>")
        << QStringList{at("https://www.example.com/a")} << none
        << "line 3: <loc> is not an absolute http or https address: \"b\"";
}

void TestSitemapReader::relativeReferences_areResolvedAgainstTheirBase()
{
    QFETCH(Hint, hint);
    QFETCH(QString, address);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, sitemaps);
    QFETCH(QString, error);

    const QUrl documentAddress(address);
    const Outcome whole = read(hint, input, 0, documentAddress);
    QCOMPARE(whole.urls, urls);
    QCOMPARE(whole.sitemaps, sitemaps);
    QVERIFY2(whole.error.startsWith(error), qPrintable(whole.error));
    QCOMPARE(whole.error.isEmpty(), error.isEmpty());
    // In this table an empty expected error alone means success.
    QCOMPARE(whole.ok, error.isEmpty());

    // Pieces and gzip must agree with the whole read here too.
    QVERIFY(read(hint, input, -1, documentAddress) == whole);
    QVERIFY(read(hint, gzip(input), -1, documentAddress) == whole);
}

void TestSitemapReader::atomLinks_onlyTheAlternateNamesTheEntrysPage_data()
{
    QTest::addColumn<QByteArray>("entries"); // inside <feed>
    QTest::addColumn<QStringList>("urls");

    const QByteArray page = "https://www.example.com/post";
    // Each relation other than alternate, alone in an entry, names no page, so the entry adds
    // nothing.
    for (const char* rel : {"enclosure", "self", "edit", "related", "via", "replies"}) {
        QTest::addRow("rel=\"%s\" alone: no page", rel)
            << QByteArray("<entry><link rel=\"" + QByteArray(rel) +
                          "\" href=\"https://cdn.example.com/1.mp3\"/></entry>")
            << QStringList();
    }
    // Order does not matter: the alternate after an enclosure is found.
    QTest::newRow("an enclosure before the alternate link")
        << QByteArray("<entry><link rel=\"enclosure\" type=\"audio/mpeg\" "
                      "href=\"https://cdn.example.com/1.mp3\"/>\n"
                      "<link rel=\"alternate\" href=\"" +
                      page + "\"/></entry>")
        << QStringList{at(page)};
    // A link with no rel counts as the alternate.
    QTest::newRow("a link without rel after self")
        << QByteArray("<entry><link rel=\"self\" href=\"https://www.example.com/feed/1\"/>"
                      "<link href=\"" +
                      page + "\"/></entry>")
        << QStringList{at(page)};
    // A relation may be written as its full IRI: alternate in that form counts, and another
    // relation in that form does not.
    QTest::newRow("alternate by its full relation IRI")
        << QByteArray("<entry><link rel=\"http://www.iana.org/assignments/relation/alternate\" "
                      "href=\"" +
                      page + "\"/></entry>")
        << QStringList{at(page)};
    QTest::newRow("another relation by its full IRI")
        << QByteArray("<entry><link rel=\"http://www.iana.org/assignments/relation/enclosure\" "
                      "href=\"https://cdn.example.com/1.mp3\"/></entry>")
        << QStringList();
    // Both xml:base levels apply over the feed's address: /blog/ from the entry, then 2024/ from
    // the link itself.
    QTest::newRow("a relative alternate, against nested xml:base; an enclosure beside it")
        << QByteArray("<entry xml:base=\"/blog/\"><link rel=\"enclosure\" "
                      "href=\"https://cdn.example.com/1.mp3\"/>"
                      "<link xml:base=\"2024/\" rel=\"alternate\" href=\"post\"/></entry>")
        << QStringList{at("https://www.example.com/blog/2024/post")};
    // The first link has no rel, so it is an alternate, but mailto: names no web page. The reader
    // passes the related link and takes the later alternate.
    QTest::newRow("an alternate that is no web page, then one that is")
        << QByteArray("<entry><link href=\"mailto:editor@example.com\"/>"
                      "<link rel=\"related\" href=\"https://www.example.com/other\"/>"
                      "<link rel=\"alternate\" href=\"" +
                      page + "\"/></entry>")
        << QStringList{at(page)};
    // Only the second entry has an alternate; "/2" resolves against the feed's address, and the
    // edit and replies links add nothing.
    QTest::newRow("entries with and without their page")
        << QByteArray("<entry><link rel=\"edit\" href=\"https://www.example.com/api/1\"/></entry>\n"
                      "<entry><link href=\"/2\"/></entry>\n"
                      "<entry><link rel=\"replies\" href=\"/3#comments\"/></entry>\n")
        << QStringList{at("https://www.example.com/2")};
}

void TestSitemapReader::atomLinks_onlyTheAlternateNamesTheEntrysPage()
{
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, urls);
    // Each row's entries are wrapped in an Atom feed and read with a document address, so relative
    // alternates resolve.
    const QByteArray feed =
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n" + entries + "</feed>\n";
    const QUrl address(QStringLiteral("https://www.example.com/atom.xml"));
    const Outcome whole = read(Hint::Xml, feed, 0, address);
    // Every row must succeed as a feed; the error text is printed if one does not.
    QVERIFY2(whole.ok, qPrintable(whole.error));
    QCOMPARE(whole.kind, Kind::Feed);
    QCOMPARE(whole.urls, urls);
    QVERIFY(read(Hint::Xml, feed, -1, address) == whole);
    QVERIFY(read(Hint::Xml, gzip(feed), -1, address) == whole);
}

void TestSitemapReader::brokenXml_isRefusedWithItsLine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error"); // how errorText() starts

    const auto declared = [](const char* encoding, const QByteArray& loc) -> QByteArray {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) +
               "\"?>\n<urlset>\n<url><loc>https://www.example.com/" + loc +
               "</loc></url>\n</urlset>\n";
    };
    const auto loc = [](const QByteArray& path) -> QByteArray {
        return urlset("<url><loc>https://www.example.com/" + path + "</loc></url>\n");
    };
    // Bytes that are not valid in the encoding the file declares.
    QTest::newRow("GBK: a lead byte before a space")
        << declared("GBK", "a\x81 b") << "XML error at line 3: bytes that are not valid GBK";
    QTest::newRow("Big5: a lead byte before a space")
        << declared("Big5", "a\x81 b") << "XML error at line 3: bytes that are not valid Big5";
    QTest::newRow("GB18030: a four-byte character cut short at the end")
        << QByteArray(declared("GB18030", "a") + "<!-- \x81\x30") << "XML error at line 5: ";
    // A UTF-8 lead byte followed by ASCII must be refused rather than replaced.
    QTest::newRow("UTF-8: a lead byte before ASCII")
        << loc("a\xC3(b") << "XML error at line 3: bytes that are not valid UTF-8";
    // A surrogate written in UTF-8 is refused the same way, though its bytes follow the UTF-8
    // pattern.
    QTest::newRow("UTF-8: a surrogate written in UTF-8")
        << loc("a\xED\xA0\x80") << "XML error at line 3: bytes that are not valid UTF-8";
    // A byte above 7 bits is invalid in the declared US-ASCII.
    QTest::newRow("US-ASCII: a byte above 7 bits")
        << declared("US-ASCII", "caf\xE9")
        << "XML error at line 3: bytes that are not valid US-ASCII";
    QTest::newRow("UTF-16: a high surrogate before an ASCII character")
        << utf16le(QStringLiteral("<urlset>\n<url><loc>https://www.example.com/") + QChar(0xD800) +
                   QStringLiteral("a</loc></url>\n</urlset>"))
        << "XML error at line 2: not valid UTF-16";
    QTest::newRow("UTF-16: a low surrogate alone")
        << utf16le(QStringLiteral("<urlset>\n\n<url><loc>https://www.example.com/") +
                   QChar(0xDC00) + QStringLiteral("</loc></url>\n</urlset>"))
        << "XML error at line 3: not valid UTF-16";
    // One trailing byte leaves half a code unit at the end of the file.
    QTest::newRow("UTF-16: the file ends inside a character")
        << utf16le(QStringLiteral("<urlset/>")) + "\x3C"
        << "XML error at line 1: not valid UTF-16 (the file ends inside";
    // Characters XML does not allow, as they are or by reference.
    QTest::newRow("&#0;") << loc("a&#0;b") << "XML error at line 3: reference to invalid character";
    // References to U+FFFE and to a surrogate are as invalid as &#0;.
    QTest::newRow("&#xFFFE;") << loc("a&#xFFFE;b")
                              << "XML error at line 3: reference to invalid character";
    QTest::newRow("&#xD800;") << loc("a&#xD800;b")
                              << "XML error at line 3: reference to invalid character";
    // U+FFFE written directly in UTF-8 is refused with its code point named.
    QTest::newRow("U+FFFE as it is")
        << loc("a\xEF\xBF\xBE") << "XML error at line 3: a character XML does not allow (U+FFFE)";
    // Control characters are refused as they are, not only by reference.
    QTest::newRow("a control character")
        << loc("a\x01") << "XML error at line 3: a control character (U+0001)";
    QTest::newRow("a control character, after blank lines")
        << QByteArray("\n\n" + loc("a\x1F")) << "XML error at line 5: a control character (U+001F)";
    // Markup that is not well-formed.
    QTest::newRow("text after the root element")
        << QByteArray(loc("a") + "https://www.example.com/b\n")
        << "XML error at line 5: text after the root element";
    QTest::newRow("a duplicate attribute")
        << QByteArray("<urlset xmlns=\"" + SitemapNs + "\"\n xmlns=\"" + SitemapNs +
                      "\">\n</urlset>")
        << "XML error at line 2: duplicate attribute";
    // An XML declaration anywhere but the very start is refused: after a comment here, inside the
    // root in the next row.
    QTest::newRow("an XML declaration after a comment")
        << QByteArray("<!-- generated -->\n<?xml version=\"1.0\"?>\n<urlset/>")
        << "XML error at line 2: XML or text declaration not at start of entity";
    QTest::newRow("an XML declaration inside the root element")
        << QByteArray("<urlset>\n<?xml version=\"1.0\"?></urlset>")
        << "XML error at line 2: XML or text declaration not at start of entity";
    // "--" inside a comment is not well-formed; only the line of the error is checked.
    QTest::newRow("-- inside a comment")
        << QByteArray("<urlset>\n<!-- a -- b -->\n</urlset>") << "XML error at line 2: ";
    // A raw '<' is not allowed in an attribute value.
    QTest::newRow("'<' in an attribute value")
        << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<entry><link "
                      "href=\"https://www.example.com/a<b\"/></entry></feed>")
        << "XML error at line 2: not well-formed";
    // &nbsp; is not one of XML's predefined entities, and no DTD declares it here.
    QTest::newRow("an entity nobody declared")
        << loc("a&nbsp;b") << "XML error at line 3: an undefined entity &nbsp;";
    // A DOCTYPE naming an external DTD that might declare &nbsp; does not help: the entity stays
    // undefined, in text here and in an attribute in the next row.
    QTest::newRow("an entity the external DTD may declare, in text")
        << QByteArray("<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\"\n"
                      "  \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n"
                      "<rss version=\"0.91\"><channel>\n"
                      "<item><link>https://www.example.com/a&nbsp;b</link></item>\n"
                      "</channel></rss>")
        << "XML error at line 4: an undefined entity &nbsp;";
    QTest::newRow("an entity the external DTD may declare, in an attribute")
        << QByteArray("<!DOCTYPE feed SYSTEM \"https://www.example.com/atom.dtd\">\n"
                      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                      "<entry><link href=\"https://www.example.com/a&nbsp;b\"/></entry></feed>")
        << "XML error at line 3: an undefined entity &nbsp;";
    // A byte-order mark and a declaration that disagree.
    QTest::newRow("a UTF-8 byte-order mark, GBK declared")
        << QByteArray("\xEF\xBB\xBF" + declared("GBK", "a"))
        << "line 1: the file starts with a UTF-8 byte-order mark, its XML declaration names the "
           "encoding \"GBK\"";
    // Even ISO-8859-1, which could read every byte, conflicts with the UTF-8 mark.
    QTest::newRow("a UTF-8 byte-order mark, ISO-8859-1 declared")
        << QByteArray("\xEF\xBB\xBF" + declared("ISO-8859-1", "caf\xC3\xA9"))
        << "line 1: the file starts with a UTF-8 byte-order mark";
    // The reverse conflict: a UTF-16 byte-order mark with UTF-8 declared.
    QTest::newRow("a UTF-16 byte-order mark, UTF-8 declared")
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset/>"))
        << "line 1: the file is in UTF-16, its XML declaration names the encoding \"UTF-8\"";
    QTest::newRow("UTF-16 declared, the file in ASCII")
        << declared("UTF-16", "a")
        << "line 1: the XML declaration names the encoding \"UTF-16\", but the file is not in it";
}

// Whatever a broken file would have become (U+FFFD, '?', a URL cut short, one holding U+FFFE),
// it is refused, and its line named.
void TestSitemapReader::brokenXml_isRefusedWithItsLine()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    const Outcome whole = read(Hint::Xml, input, 0);
    // On failure the entries read are printed, to show what the broken file would have produced.
    QVERIFY2(!whole.ok, qPrintable(whole.urls.join(u' ')));
    QVERIFY2(whole.error.startsWith(error), qPrintable(whole.error));
    // Nothing at all is kept from a broken file, not even entries read before the error.
    QVERIFY(whole.urls.isEmpty() && whole.sitemaps.isEmpty());
    QVERIFY(read(Hint::Xml, input, -1) == whole);
    QVERIFY(read(Hint::Xml, input, 1) == whole);
    QVERIFY(read(Hint::Xml, gzip(input), -1) == whole);
}

void TestSitemapReader::urlLength_countsCharactersNotCodeUnits_data()
{
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("sitemaps");
    QTest::addColumn<QString>("error");

    // U+1D538, beyond U+FFFF: one character, four bytes of UTF-8, two code units of UTF-16.
    const QByteArray wide = "\xF0\x9D\x94\xB8";
    // 24 prefix characters, 1 wide character and 2023 letters make 2048 characters. In bytes that
    // is 2051 of UTF-8 and 2049 UTF-16 code units, so only a count of characters accepts it.
    const QByteArray longest = "https://www.example.com/" + wide + QByteArray(2048 - 25, 'a');
    // 2049 characters, one over the limit.
    const QByteArray tooLong = longest + 'b';
    const QStringList none;
    QTest::newRow("<loc> of 2048 characters")
        << Hint::Xml << urlset("<url><loc>" + longest + "</loc></url>\n")
        << QStringList{at(longest.constData())} << none << QString();
    QTest::newRow("<loc> of 2049 characters")
        << Hint::Xml << urlset("<url><loc>" + tooLong + "</loc></url>\n") << none << none
        << "line 3: <loc> is longer than 2048 characters";
    // 2024 wide characters after the 24-character prefix: 2048 characters in 8120 bytes of UTF-8
    // and 4072 UTF-16 code units, still within the limit.
    QTest::newRow("<loc> of 2048 characters, each four bytes")
        << Hint::Xml
        << urlset("<url><loc>https://www.example.com/" + wide.repeated(2048 - 24) +
                  "</loc></url>\n")
        << QStringList{at(
               QByteArray("https://www.example.com/" + wide.repeated(2048 - 24)).constData())}
        << none << QString();
    // Index, plain-text, Atom, RSS and robots.txt entries count characters the same way.
    QTest::newRow("an index's <loc> of 2048 characters")
        << Hint::Xml
        << QByteArray("<sitemapindex><sitemap><loc>" + longest + "</loc></sitemap></sitemapindex>")
        << none << QStringList{at(longest.constData())} << QString();
    QTest::newRow("plain text, a line of 2048 characters")
        << Hint::PlainText << QByteArray(longest + "\n") << QStringList{at(longest.constData())}
        << none << QString();
    QTest::newRow("plain text, a line of 2049 characters")
        << Hint::PlainText << QByteArray(tooLong + "\n") << none << none
        << "line 1 is longer than 2048 characters";
    QTest::newRow("an Atom link of 2048 characters")
        << Hint::Xml
        << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link href=\"" + longest +
                      "\"/></entry></feed>")
        << QStringList{at(longest.constData())} << none << QString();
    QTest::newRow("an RSS link of 2049 characters")
        << Hint::Xml
        << QByteArray("<rss><channel><item><link>" + tooLong + "</link></item></channel></rss>")
        << none << none << "line 1: a feed link is longer than 2048 characters";
    // In robots.txt the over-long second line is dropped, and the file still succeeds.
    QTest::newRow("robots.txt, a Sitemap: line of 2048 characters")
        << Hint::Robots << QByteArray("Sitemap: " + longest + "\nSitemap: " + tooLong + "\n")
        << none << QStringList{at(longest.constData())} << QString();
}

void TestSitemapReader::urlLength_countsCharactersNotCodeUnits()
{
    QFETCH(Hint, hint);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, sitemaps);
    QFETCH(QString, error);
    const Outcome whole = read(hint, input, 0);
    QCOMPARE(whole.urls, urls);
    QCOMPARE(whole.sitemaps, sitemaps);
    QVERIFY2(whole.error.startsWith(error), qPrintable(whole.error));
    // Success exactly when no error is expected.
    QCOMPARE(whole.ok, error.isEmpty());
    QVERIFY(read(hint, input, -1) == whole);
    QVERIFY(read(hint, gzip(input), -1) == whole);
}

void TestSitemapReader::gzip_everyMemberAndAnInnerLayer_areRead_data()
{
    QTest::addColumn<QByteArray>("input");
    // Two entries, so a split between members can fall inside a tag or an address.
    const QByteArray file = urlset("<url><loc>https://www.example.com/a</loc></url>\n"
                                   "<url><loc>https://www.example.com/b</loc></url>\n");
    // Splitting at the middle byte cuts the XML at an arbitrary point, and each half becomes its
    // own gzip member.
    const qsizetype half = file.size() / 2;
    const QByteArray members = gzip(file.first(half)) + gzip(file.sliced(half));
    QTest::newRow("two members") << members;
    // A member holding no data sits between the two halves.
    QTest::newRow("three members, one of them empty")
        << QByteArray(gzip(file.first(half)) + gzip({}) + gzip(file.sliced(half)));
    // A gzip stream inside another must be opened as well.
    QTest::newRow("gzip inside gzip") << gzip(gzip(file));
    // The outer layer's member boundary falls 10 bytes into the inner two-member stream.
    QTest::newRow("two members inside a gzip layer of two members")
        << QByteArray(gzip(members.first(10)) + gzip(members.sliced(10)));
}

void TestSitemapReader::gzip_everyMemberAndAnInnerLayer_areRead()
{
    QFETCH(QByteArray, input);
    const QStringList expected{at("https://www.example.com/a"), at("https://www.example.com/b")};
    // Whole, in pieces of 1 to 7 bytes, and one byte at a time.
    for (const qsizetype pieces : {0, -1, 1}) {
        const Outcome outcome = read(Hint::Xml, input, pieces);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(outcome.urls, expected);
    }
}

void TestSitemapReader::gzip_truncatedOrCorrupt_isRefused_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");
    // 50 repeated URLs give enough compressed bytes for the cuts below.
    const QByteArray compressed =
        gzip(urlset(QByteArray("<url><loc>https://www.example.com/a</loc></url>\n").repeated(50)));
    // The XML inside is whole: only the gzip trailer (CRC and length) is missing.
    QTest::newRow("without its trailer") << compressed.chopped(8) << "the gzip stream is truncated";
    // Half the stream leaves the deflate data unfinished.
    QTest::newRow("cut in the middle")
        << compressed.first(compressed.size() / 2) << "the gzip stream is truncated";
    // Only the two magic bytes, not even a whole header.
    QTest::newRow("the magic alone") << QByteArray("\x1f\x8b") << "the gzip stream is truncated";
    QByteArray corrupt = compressed;
    corrupt[corrupt.size() - 6] = char(corrupt[corrupt.size() - 6] ^ 0x55); // in the CRC
    QTest::newRow("a wrong CRC") << corrupt << "the gzip data is corrupt";
}

void TestSitemapReader::gzip_truncatedOrCorrupt_isRefused()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    // Whole and in small pieces, the error text must start the same.
    for (const qsizetype pieces : {0, -1}) {
        const Outcome outcome = read(Hint::Xml, input, pieces);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    }
}

void TestSitemapReader::limits_data()
{
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("error");

    // Numbered addresses 0 to count - 1, each wrapped in prefix and suffix.
    const auto lines = [](const char* prefix, const char* suffix, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out +=
                prefix + QByteArray("https://www.example.com/p/") + QByteArray::number(i) + suffix;
        return out;
    };
    // 50000 is the most allowed. One more refuses the file with the 50000 already read kept.
    QTest::newRow("50000 URLs") << Hint::Xml << urlset(lines("<url><loc>", "</loc></url>\n", 50000))
                                << qsizetype(50000) << QString();
    QTest::newRow("50001 URLs") << Hint::Xml << urlset(lines("<url><loc>", "</loc></url>\n", 50001))
                                << qsizetype(50000) << "more than 50000 URLs";
    // The same limit holds for plain-text lines.
    QTest::newRow("50001 plain-text URLs")
        << Hint::PlainText << lines("", "\n", 50001) << qsizetype(50000) << "more than 50000 URLs";
    // And for the sitemaps of an index, counted separately from URLs.
    QTest::newRow("50001 sitemaps")
        << Hint::Xml
        << QByteArray("<sitemapindex xmlns=\"" + SitemapNs + "\">" +
                      lines("<sitemap><loc>", "</loc></sitemap>\n", 50001) + "</sitemapindex>")
        << qsizetype(50000) << "more than 50000 sitemaps";
    // 5000 URLs, each with five hreflang alternates, five images, a lastmod and a changefreq. The
    // extension links must not count toward the URL limit, so exactly 5000 entries result.
    QByteArray rich;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray n = QByteArray::number(i);
        rich += "<url><loc>https://www.example.com/" + n + "</loc>";
        for (const char* language : {"de", "fr", "en", "ja", "zh"})
            rich += QByteArray("<xhtml:link rel=\"alternate\" hreflang=\"") + language +
                    "\" href=\"https://www.example.com/" + language + "/" + n + "\"/>";
        for (int image = 0; image < 5; ++image)
            rich += "<image:image><image:loc>https://cdn.example.com/" + n + "/" +
                    QByteArray::number(image) + ".jpg</image:loc></image:image>";
        rich += "<lastmod>2024-01-01</lastmod><changefreq>daily</changefreq></url>\n";
    }
    QTest::newRow("alternates and images for every URL")
        << Hint::Xml
        << QByteArray("<urlset xmlns=\"" + SitemapNs +
                      "\" xmlns:xhtml=\"http://www.w3.org/1999/xhtml\" "
                      "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n" +
                      rich + "</urlset>\n")
        << qsizetype(5000) << QString();
    // 10 MB of empty elements: read as they stream by, nothing of them kept.
    QTest::newRow("markup far denser than a sitemap's")
        << Hint::Xml << urlset(QByteArray("<a/>").repeated(2500000)) << qsizetype(0) << QString();
    // depth - 1 <a> elements inside <urlset>: depth counts the root, so nested(1000) holds 999
    // <a>s.
    const auto nested = [](int depth) -> QByteArray {
        return urlset(QByteArray("<a>").repeated(depth - 1) +
                      QByteArray("</a>").repeated(depth - 1));
    };
    QTest::newRow("elements nested 1000 deep")
        << Hint::Xml << nested(1000) << qsizetype(0) << QString();
    QTest::newRow("elements nested 1001 deep")
        << Hint::Xml << nested(1001) << qsizetype(-1)
        << "XML error at line 3: elements nested more than 1000 deep";
    // 50000 addresses reach the count limit without passing it. MaxDecodedBytes newlines then push
    // the text past the byte limit, so the error is about size.
    QTest::newRow("50 MB of plain text")
        << Hint::PlainText
        << QByteArray(lines("", "\n", 50000) + QByteArray(SitemapReader::MaxDecodedBytes, '\n'))
        << qsizetype(-1) << "more than 50000000 bytes (uncompressed)";
}

void TestSitemapReader::limits()
{
    QFETCH(Hint, hint);
    QFETCH(QByteArray, input);
    QFETCH(qsizetype, count);
    QFETCH(QString, error);
    // Whole, and in 997-byte pieces, whose boundaries fall across lines and tags.
    for (const qsizetype pieces : {0, 997}) {
        const Outcome outcome = read(hint, input, pieces);
        QCOMPARE(outcome.ok, error.isEmpty());
        // The error must match exactly here, not as a prefix.
        QCOMPARE(outcome.error, error);
        if (count >= 0) // the size limit may refuse a large piece before reading it
            QCOMPARE(outcome.urls.size() + outcome.sitemaps.size(), count);
    }
}

// 200 MB of sitemap markup compresses to a few hundred kilobytes; the reader must stop once it
// has inflated the 50 MB it allows, without inflating the rest.
void TestSitemapReader::gzipBomb_stopsAtTheSizeLimit_withoutInflatingTheRest()
{
    constexpr qint64 Inflated = 200 * 1000 * 1000;
    QByteArray compressed;
    {
        // windowBits of 16 + MAX_WBITS makes zlib write a gzip wrapper; memLevel 9 and the best
        // compression shrink the repeated block as far as zlib allows.
        z_stream stream{};
        QVERIFY(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9,
                             Z_DEFAULT_STRATEGY) == Z_OK);
        const QByteArray& head = UrlsetStart;
        // 36 bytes repeated 2000 times: 72000 bytes per pass, so about 2778 passes reach 200 MB.
        const QByteArray block = QByteArray("<url><priority>0.5</priority></url>\n").repeated(2000);
        QByteArray out(64 * 1024, '\0');
        qint64 fed = 0;
        // The head goes in first and blocks after it. The pass that reaches 200 MB is the last and
        // is finished with Z_FINISH.
        for (bool last = false; !last;) {
            const QByteArray& in = fed == 0 ? head : block;
            last = fed + in.size() >= Inflated;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
            stream.avail_in = uInt(in.size());
            fed += in.size();
            // Drains output until deflate leaves some of the buffer unused, which means it has
            // taken all the input, or with Z_FINISH has written the end.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = uInt(out.size());
                deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
    }
    // Under 2 MB for 200 MB of markup, a ratio above 100 to 1.
    QVERIFY(compressed.size() < 2 * 1000 * 1000);

    SitemapReader reader;
    constexpr qsizetype Piece = 1024;
    qsizetype fed = 0;
    // Feeds 1024-byte pieces until addData refuses one. fed then counts only the accepted pieces.
    while (
        fed < compressed.size() &&
        reader.addData(
            QByteArrayView(compressed).sliced(fed).first(std::min(Piece, compressed.size() - fed))))
        fed += Piece;
    QCOMPARE(reader.errorText(), QStringLiteral("more than 50000000 bytes (uncompressed)"));
    // Once refused, finish fails too.
    QVERIFY(!reader.finish());
    // The compressed stream is uniform: the limit is reached a quarter of the way in.
    const double share = double(fed) / double(compressed.size());
    // 50 MB of the 200 MB inflated matches about a quarter of the compressed bytes. A share
    // between 0.2 and 0.3 shows the reader stopped near there instead of inflating on.
    QVERIFY2(share > 0.2 && share < 0.3, qPrintable(QString::number(share)));
}

// Defines main for the test object; the slot below is declared in the class, so it runs like the
// others.
QTEST_GUILESS_MAIN(TestSitemapReader)
// The memory of kept texts is taken back when a reader goes and handed to the next one: a reader
// that lives on keeps its entries, however many others come and go meanwhile.
void TestSitemapReader::readers_keepTheirEntriesWhileOthersComeAndGo()
{
    // Builds a urlset of count addresses under one path segment, with the entries expected for
    // them; none has a lastmod, hence "|0".
    const auto numbered = [](const char* start, int count) {
        QByteArray body;
        QStringList expected;
        for (int n = 0; n < count; ++n) {
            const QByteArray url =
                "https://www.example.com/" + QByteArray(start) + '/' + QByteArray::number(n);
            body += "<url><loc>" + url + "</loc></url>\n";
            expected << QString::fromUtf8(url) + u"|0";
        }
        return std::pair{urlset(body), expected};
    };
    // The first reader is read through and kept alive while other readers are made and destroyed.
    const auto [firstFile, firstUrls] = numbered("first", 3000);
    SitemapReader first;
    QVERIFY(first.addData(firstFile));
    QVERIFY(first.finish());
    // Links resolved against the document's address are kept by their reader too.
    QByteArray feedFile = "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    QStringList feedUrls;
    for (int n = 0; n < 3000; ++n) {
        feedFile += "<entry><link href=\"feed/" + QByteArray::number(n) + "\"/></entry>\n";
        feedUrls << u"https://www.example.com/feed/" + QString::number(n) + u"|0";
    }
    feedFile += "</feed>\n";
    SitemapReader feed;
    feed.setDocumentAddress(QUrl(QStringLiteral("https://www.example.com/atom.xml")));
    QVERIFY(feed.addData(feedFile));
    QVERIFY(feed.finish());
    // Three more readers of 5000 entries each live and die in turn, each checked while it is
    // alive.
    for (const char* other : {"second", "third", "fourth"}) {
        const auto [file, urls] = numbered(other, 5000);
        SitemapReader reader;
        QVERIFY(reader.addData(file));
        QVERIFY(reader.finish());
        QCOMPARE(entries(reader.urls()), urls);
    }
    // The earlier readers' entries must be unchanged after those other readers are gone.
    QCOMPARE(entries(first.urls()), firstUrls);
    QCOMPARE(entries(feed.urls()), feedUrls);
}

#include "test_sitemap_reader.moc"
