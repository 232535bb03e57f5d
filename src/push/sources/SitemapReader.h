#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

// Reads one sitemap-like file as its bytes arrive: a sitemap (urlset), a sitemap index, an RSS
// 2.0 or Atom feed, robots.txt (its Sitemap: lines) or a plain-text sitemap (one URL per line).
// gzip-compressed input (it starts with the gzip magic 1f 8b) is inflated as it arrives, every
// member of it; gzip inside gzip (a .gz file sent with Content-Encoding: gzip) is inflated twice.
//
// Memory stays bounded by the limits below: everything is read as it arrives, in small steps.
// Compressed input is inflated and counted as it is; text lines are read one at a time; XML is
// read by a streaming parser (expat), and only the addresses and dates wanted are kept.
//
// XML must be well-formed (XML 1.0): a file that is not is refused, with the line where that
// shows, and nothing read from it counts. So are bytes that are not valid in the file's
// encoding and characters XML does not allow, also by reference (&#0;, &#xFFFE;), a bare '&' or
// '<', a reference to an entity that is not declared, a byte-order mark that contradicts the
// XML declaration, and anything after the root element but comments, processing instructions
// and white space. The encoding is UTF-8 or UTF-16 (by its byte-order mark, or "<" as UTF-16LE),
// or what the XML declaration names: any the system knows (GBK, GB18030, Big5, ISO-8859-1, ...).
// Blank lines before the first '<' are passed over (many generated sitemaps start with one).
// A document type declaration may name the root element and an external DTD (RSS 0.91's
// does); the DTD is never fetched, so an entity it would declare is not known and refused. One
// with an internal subset ("[ ... ]", where entities are declared) is refused, and nothing in
// it is read. Elements nested more than a thousand deep are refused. Namespaces are those the
// xmlns attributes in scope declare; a prefix declared nowhere names no namespace.
//
// Addresses must be absolute http or https ones with a host, of at most MaxUrlLength
// characters (code points) and without control characters. In a sitemap or index, as its
// protocol says, a <loc> that is not one makes the file malformed. Feeds and robots.txt may
// give relative references, which are resolved by RFC 3986 section 5 before they are checked:
// an Atom <link href> or an RSS <link> against the base in effect at the link (RFC 4287
// section 1.2: the xml:base of the link and of each element around it, each resolved against
// the one above, over the document's address given by setDocumentAddress); a robots.txt
// Sitemap: line against the document's address. Without such a base a relative reference
// names nothing, and an empty one is no link. An Atom entry's page is its alternate link
// (RFC 4287 section 4.2.7: no rel, or rel "alternate"); an entry without one names no page,
// whatever other links (enclosure, self, edit, related, via, replies) it has. A feed link that
// names no http or https address is passed over (feeds link to mail and files too), one that is
// too long makes the file malformed; a robots.txt Sitemap: line that names none within the
// limits is passed over (robots.txt is not the sitemap's to judge).
class SitemapReader
{
public:
    static constexpr qsizetype MaxUrls = 50000;                 // per file, as the protocol says
    static constexpr qint64 MaxDecodedBytes = 50 * 1000 * 1000; // uncompressed, per file
    static constexpr qsizetype MaxUrlLength = 2048;
    static constexpr qsizetype MaxSitemapsPerIndex = 50000;

    // What the caller knows of the file: Xml means "a sitemap, index or feed; or plain text if
    // it is not XML at all" (decided from the first non-blank decoded byte being '<'); Robots
    // means robots.txt.
    enum class Hint
    {
        Xml,
        Robots,
        PlainText
    };
    enum class Kind
    {
        Unknown,
        UrlSet,
        SitemapIndex,
        Feed,
        Robots,
        PlainText
    };

    struct Entry
    {
        // UTF-8, as written (references decoded, surrounding white space trimmed); a relative
        // reference resolved (see above) is given percent-encoded, in ASCII. It points into the
        // reader: valid as long as the reader is.
        QByteArrayView url;
        // Seconds since the epoch (UTC); 0 when the file gives none or an unreadable one.
        qint64 lastModified = 0;
    };

    explicit SitemapReader(Hint hint = Hint::Xml);
    ~SitemapReader();

    // How many bytes the file is likely to have (e.g. a local file's size): room for what is
    // kept of it is set aside at once. Only a hint; the limits hold whatever it says.
    void expectSize(qint64 bytes);
    // Where the file was read from, after any redirects: the base for relative references in
    // feeds and robots.txt. Call it before addData().
    void setDocumentAddress(const QUrl& address);
    // Feeds the next bytes; false once the file is found malformed or too large (errorText says
    // why; further data is ignored).
    bool addData(QByteArrayView bytes);
    // The input has ended; false when it is malformed, truncated (also a truncated gzip stream),
    // empty of any recognisable content (e.g. an HTML page), or too large.
    bool finish();

    Kind kind() const;
    // urlset, feed, plain text: the page URLs, in file order.
    const std::vector<Entry>& urls() const;
    // sitemap index: the sitemaps it names (with their lastmod); robots.txt: its Sitemap: lines
    // (lastModified 0).
    const std::vector<Entry>& sitemaps() const;
    // English, short, e.g. "more than 50000 URLs", "not a sitemap: the root element is <html>",
    // "XML error at line 3: ..."
    QString errorText() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
