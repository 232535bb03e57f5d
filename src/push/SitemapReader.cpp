#include "push/SitemapReader.h"

#include <QDate>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>
#include <zlib.h>

namespace {

// Inflated output and XML input are handled in steps of this size, so neither a gzip bomb nor
// one large addData() makes the reader hold more than a step beyond what the limits allow.
constexpr qsizetype StepBytes = 64 * 1024;
// A text line longer than this cannot hold an address of MaxUrlLength characters.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// Dates are short; a longer text is unreadable anyway.
constexpr qsizetype MaxDateLength = 256;

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");
const QByteArray Utf16BeBom("\xFE\xFF");

const QString AtomNs = QStringLiteral("http://www.w3.org/2005/Atom");
const QString DublinCoreNs = QStringLiteral("http://purl.org/dc/elements/1.1/");

bool isSitemapNamespace(QStringView ns)
{
    return ns.isEmpty() || ns.startsWith(u"http://www.sitemaps.org/schemas/sitemap/") ||
           ns.startsWith(u"https://www.sitemaps.org/schemas/sitemap/") ||
           ns.startsWith(u"http://www.google.com/schemas/sitemap/");
}

// An absolute http or https address with a host, and nothing in it that would break a
// line-based URL list.
bool isHttpAddress(QStringView url)
{
    qsizetype schemeLength = 0;
    if (url.startsWith(u"http://", Qt::CaseInsensitive))
        schemeLength = 7;
    else if (url.startsWith(u"https://", Qt::CaseInsensitive))
        schemeLength = 8;
    if (schemeLength == 0 || url.size() <= schemeLength)
        return false;
    const QChar first = url[schemeLength];
    if (first == u'/' || first == u'?' || first == u'#')
        return false;
    return std::none_of(url.begin(), url.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString shortened(QStringView text)
{
    constexpr qsizetype Max = 100;
    return text.size() <= Max ? text.toString() : text.left(Max).toString() + QChar(0x2026);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(QStringView s, qsizetype& pos, int count, int& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

qint64 epochSeconds(int year, int month, int day, int hour, int minute, int second,
                    int offsetSeconds)
{
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60)
        return 0;
    constexpr qint64 JulianDayOfEpoch = 2440588;
    return (date.toJulianDay() - JulianDayOfEpoch) * 86400 + hour * 3600 + minute * 60 +
           std::min(second, 59) - offsetSeconds;
}

// A W3C datetime (and so RFC 3339): YYYY, YYYY-MM, YYYY-MM-DD, or a date with hh:mm[:ss[.s+]]
// and a zone (Z or ±hh:mm; ±hhmm accepted). 0 when unreadable.
qint64 parseW3cDate(QStringView s)
{
    qsizetype pos = 0;
    int year = 0, month = 1, day = 1;
    if (!readDigits(s, pos, 4, year))
        return 0;
    if (pos < s.size() && (s[pos++] != u'-' || !readDigits(s, pos, 2, month)))
        return 0;
    if (pos < s.size() && (s[pos++] != u'-' || !readDigits(s, pos, 2, day)))
        return 0;
    if (pos == s.size())
        return epochSeconds(year, month, day, 0, 0, 0, 0); // a date alone: midnight UTC
    const QChar separator = s[pos++];
    if (separator != u'T' && separator != u't' && separator != u' ')
        return 0;
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != u':' ||
        !readDigits(s, pos, 2, minute))
        return 0;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        if (!readDigits(s, pos, 2, second))
            return 0;
        if (pos < s.size() && s[pos] == u'.') {
            const qsizetype fractionStart = ++pos;
            while (pos < s.size() && s[pos].isDigit())
                ++pos;
            if (pos == fractionStart)
                return 0;
        }
    }
    if (pos >= s.size())
        return 0; // the zone is required with a time
    int offset = 0;
    const QChar zone = s[pos++];
    if (zone == u'Z' || zone == u'z') {
        offset = 0;
    } else if (zone == u'+' || zone == u'-') {
        int zoneHours = 0, zoneMinutes = 0;
        if (!readDigits(s, pos, 2, zoneHours))
            return 0;
        if (pos < s.size() && s[pos] == u':')
            ++pos;
        if (!readDigits(s, pos, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
            return 0;
        offset = (zoneHours * 3600 + zoneMinutes * 60) * (zone == u'-' ? -1 : 1);
    } else {
        return 0;
    }
    if (pos != s.size())
        return 0;
    return epochSeconds(year, month, day, hour, minute, second, offset);
}

// An RFC 822 / 2822 date: [Day,] DD Mon YYYY hh:mm[:ss] zone. 0 when unreadable.
qint64 parseRfc2822Date(QStringView s)
{
    QString text = s.toString();
    text.replace(u',', u' ');
    text = text.simplified();
    const QStringList tokens = text.split(u' ', Qt::SkipEmptyParts);
    static constexpr std::array<QStringView, 12> Months = {u"jan", u"feb", u"mar", u"apr",
                                                           u"may", u"jun", u"jul", u"aug",
                                                           u"sep", u"oct", u"nov", u"dec"};
    const auto monthOf = [](QStringView token) {
        for (std::size_t i = 0; i < Months.size(); ++i)
            if (token.size() >= 3 && token.startsWith(Months[i], Qt::CaseInsensitive))
                return int(i) + 1;
        return 0;
    };
    qsizetype i = 0;
    if (!tokens.isEmpty() && !tokens[0].front().isDigit())
        ++i; // the day of the week
    if (tokens.size() - i != 5)
        return 0;
    bool ok = false;
    const int day = tokens[i].toInt(&ok);
    if (!ok || tokens[i].size() > 2)
        return 0;
    const int month = monthOf(tokens[i + 1]);
    if (month == 0)
        return 0;
    const QString& yearText = tokens[i + 2];
    int year = yearText.toInt(&ok);
    if (!ok || yearText.size() < 2 || yearText.size() > 4 || !yearText.front().isDigit())
        return 0;
    if (yearText.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearText.size() == 3)
        year += 1900;

    const QStringView time = tokens[i + 3];
    qsizetype pos = 0;
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(time, pos, 2, hour) || pos >= time.size() || time[pos++] != u':' ||
        !readDigits(time, pos, 2, minute))
        return 0;
    if (pos < time.size() && (time[pos++] != u':' || !readDigits(time, pos, 2, second)))
        return 0;
    if (pos != time.size())
        return 0;

    const QString zone = tokens[i + 4].toUpper();
    int offset = 0;
    if (zone.front() == u'+' || zone.front() == u'-') {
        qsizetype zonePos = 1;
        int zoneHours = 0, zoneMinutes = 0;
        if (!readDigits(zone, zonePos, 2, zoneHours))
            return 0;
        if (zonePos < zone.size() && zone[zonePos] == u':')
            ++zonePos;
        if (!readDigits(zone, zonePos, 2, zoneMinutes) || zonePos != zone.size() ||
            zoneMinutes > 59)
            return 0;
        offset = (zoneHours * 3600 + zoneMinutes * 60) * (zone.front() == u'-' ? -1 : 1);
    } else {
        static const QHash<QString, int> Zones = {
            {QStringLiteral("UT"), 0},   {QStringLiteral("UTC"), 0},  {QStringLiteral("GMT"), 0},
            {QStringLiteral("Z"), 0},    {QStringLiteral("EST"), -5}, {QStringLiteral("EDT"), -4},
            {QStringLiteral("CST"), -6}, {QStringLiteral("CDT"), -5}, {QStringLiteral("MST"), -7},
            {QStringLiteral("MDT"), -6}, {QStringLiteral("PST"), -8}, {QStringLiteral("PDT"), -7}};
        const auto found = Zones.constFind(zone);
        if (found != Zones.constEnd())
            offset = *found * 3600;
        else if (zone.size() != 1 || !zone.front().isLetter())
            return 0; // RFC 2822 reads the military zones as -0000
    }
    return epochSeconds(year, month, day, hour, minute, second, offset);
}

// pubDate by RFC 2822; some feeds write an ISO date there instead.
qint64 parseFeedDate(QStringView s)
{
    const qint64 rfc = parseRfc2822Date(s);
    return rfc != 0 ? rfc : parseW3cDate(s);
}

} // namespace

struct SitemapReader::Private
{
    // Where the decoded bytes go next.
    enum class Stage
    {
        ByteOrderMark,
        LeadingBlanks,
        Xml,
        Lines
    };
    enum class Field
    {
        None,
        Loc,
        LastMod,
        RssLink,
        PubDate,
        DcDate,
        Updated,
        Published
    };

    explicit Private(Hint h) : hint(h)
    {
        if (hint == Hint::Robots)
            kind = Kind::Robots;
        else if (hint == Hint::PlainText)
            kind = Kind::PlainText;
    }
    ~Private()
    {
        if (gzip)
            inflateEnd(&zstream);
    }

    bool fail(const QString& text)
    {
        if (!failed) {
            failed = true;
            error = text;
        }
        return false;
    }

    bool feedRaw(QByteArrayView bytes);
    bool inflateInput(QByteArrayView bytes);
    bool feedDecoded(QByteArrayView bytes);
    bool readByteOrderMark(QByteArrayView bytes);
    bool skipLeadingBlanks(QByteArrayView bytes);
    bool feedLines(QByteArrayView bytes);
    bool endLine();
    bool plainTextLine(QByteArrayView line);
    bool robotsLine(QByteArrayView line);
    bool feedXml(QByteArrayView bytes);
    bool readXmlTokens();
    bool startElement();
    bool endElement();
    bool endField();
    bool endEntry();
    bool add(std::vector<Entry>& entries, const QString& url, qint64 lastModified);
    bool finish();
    qint64 xmlLine() const { return xml.lineNumber() + linesBeforeXml; }
    QString xmlError() const
    {
        return QStringLiteral("XML error at line %1: %2").arg(xmlLine()).arg(xml.errorString());
    }

    const Hint hint;
    Kind kind = Kind::Unknown;
    std::vector<Entry> urls;
    std::vector<Entry> sitemaps;
    QString error;
    bool failed = false;
    bool finished = false;
    bool inputEnded = false;

    // Raw input: gzip or not, decided by the first two bytes.
    bool rawDecided = false;
    QByteArray rawHead;
    bool gzip = false;
    z_stream zstream{};
    bool memberOpen = false;      // inside a gzip member that has not ended yet
    bool memberEnded = false;     // the last member ended; more input starts another
    bool trailingIgnored = false; // bytes after the last member that are not another one
    QByteArray inflated;
    qint64 decodedBytes = 0;

    // Decoded input.
    Stage stage = Stage::ByteOrderMark;
    QByteArray bomHead;
    bool afterCr = false; // the last byte was CR, so an LF next ends no line
    qint64 linesBeforeXml = 0;

    // Text lines (plain text, robots.txt).
    QByteArray line;
    bool lineTooLong = false;
    qint64 lineNumber = 0;

    // XML.
    QXmlStreamReader xml;
    bool xmlEnded = false;
    bool utf16 = false;
    QByteArray oddByte; // UTF-16: the first byte of a unit whose second has not come yet
    bool isAtom = false;
    QString rootNamespace;
    int depth = 0;
    bool inChannel = false;
    bool inEntry = false;
    Field field = Field::None;
    int fieldDepth = 0;
    QString text;
    // The entry being read.
    QString loc;
    qint64 lastMod = 0;
    QString rssLink;
    QString preferredLink;
    QString otherLink;
    qint64 pubDate = 0;
    qint64 dcDate = 0;
    qint64 updated = 0;
    qint64 published = 0;
};

bool SitemapReader::Private::feedRaw(QByteArrayView bytes)
{
    if (!rawDecided) {
        rawHead.append(bytes);
        if (rawHead.size() < 2 && !inputEnded && (rawHead.isEmpty() || rawHead[0] == '\x1f'))
            return true;
        rawDecided = true;
        gzip = rawHead.startsWith("\x1f\x8b");
        if (gzip) {
            if (inflateInit2(&zstream, 16 + MAX_WBITS) != Z_OK) {
                gzip = false;
                return fail(QStringLiteral("cannot start inflating the gzip stream"));
            }
            inflated.resize(StepBytes);
        }
        const QByteArray head = std::exchange(rawHead, {});
        return gzip ? inflateInput(head) : feedDecoded(head);
    }
    return gzip ? inflateInput(bytes) : feedDecoded(bytes);
}

bool SitemapReader::Private::inflateInput(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && !trailingIgnored) {
        if (memberEnded) {
            // Another member follows (concatenated gzip); anything else is trailing junk, as
            // gzip -d sees it.
            if (bytes.front() != '\x1f') {
                trailingIgnored = true;
                return true;
            }
            inflateReset(&zstream);
            memberEnded = false;
        }
        memberOpen = true;
        const qsizetype take = std::min<qsizetype>(bytes.size(), StepBytes);
        zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        zstream.avail_in = uInt(take);
        for (;;) {
            // Never inflate more than one byte beyond the limit.
            const auto room = uInt(std::min<qint64>(StepBytes, MaxDecodedBytes - decodedBytes + 1));
            zstream.next_out = reinterpret_cast<Bytef*>(inflated.data());
            zstream.avail_out = room;
            const int result = inflate(&zstream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return fail(QStringLiteral("the gzip data is corrupt (%1)")
                                .arg(QString::fromUtf8(zstream.msg ? zstream.msg : "")));
            }
            const qsizetype produced = room - zstream.avail_out;
            if (produced > 0 && !feedDecoded(QByteArrayView(inflated.constData(), produced)))
                return false;
            if (result == Z_STREAM_END) {
                memberOpen = false;
                memberEnded = true;
                break;
            }
            if (result == Z_BUF_ERROR || (zstream.avail_in == 0 && zstream.avail_out > 0))
                break;
        }
        bytes = bytes.sliced(take - qsizetype(zstream.avail_in));
    }
    return true;
}

bool SitemapReader::Private::feedDecoded(QByteArrayView bytes)
{
    decodedBytes += bytes.size();
    if (decodedBytes > MaxDecodedBytes)
        return fail(QStringLiteral("more than %1 bytes (uncompressed)").arg(MaxDecodedBytes));
    switch (stage) {
    case Stage::ByteOrderMark:
        return readByteOrderMark(bytes);
    case Stage::LeadingBlanks:
        return skipLeadingBlanks(bytes);
    case Stage::Xml:
        return feedXml(bytes);
    case Stage::Lines:
        return feedLines(bytes);
    }
    return true;
}

bool SitemapReader::Private::readByteOrderMark(QByteArrayView bytes)
{
    bomHead.append(bytes);
    const auto mayBecome = [this](const QByteArray& mark) {
        return bomHead.size() < mark.size() && mark.startsWith(bomHead);
    };
    if (!inputEnded && (mayBecome(Utf8Bom) ||
                        (hint == Hint::Xml && (mayBecome(Utf16LeBom) || mayBecome(Utf16BeBom)))))
        return true;
    QByteArray head = std::exchange(bomHead, {});
    if (hint == Hint::Xml && (head.startsWith(Utf16LeBom) || head.startsWith(Utf16BeBom))) {
        // UTF-16 XML: the reader decodes it by its mark.
        stage = Stage::Xml;
        utf16 = true;
        return feedXml(head);
    }
    if (head.startsWith(Utf8Bom))
        head.remove(0, Utf8Bom.size());
    if (hint == Hint::Xml) {
        stage = Stage::LeadingBlanks;
        return skipLeadingBlanks(head);
    }
    stage = Stage::Lines;
    return feedLines(head);
}

// Blank lines before the first '<' are passed over (many generated sitemaps start with one),
// and counted, so that line numbers stay those of the file.
bool SitemapReader::Private::skipLeadingBlanks(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!isBlank(c)) {
            afterCr = false;
            if (c == '<') {
                stage = Stage::Xml;
                return feedXml(bytes.sliced(i));
            }
            kind = Kind::PlainText;
            stage = Stage::Lines;
            lineNumber = linesBeforeXml;
            return feedLines(bytes.sliced(i));
        }
        if (c == '\n' && !afterCr)
            ++linesBeforeXml;
        else if (c == '\r')
            ++linesBeforeXml;
        afterCr = c == '\r';
    }
    return true;
}

// Lines end at CR, LF or CR LF, as robots.txt allows.
bool SitemapReader::Private::feedLines(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (afterCr && bytes.front() == '\n') {
            bytes = bytes.sliced(1);
            afterCr = false;
            continue;
        }
        afterCr = false;
        const auto end =
            std::find_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; });
        const qsizetype length = end - bytes.begin();
        if (line.size() + length <= MaxLineBytes)
            line.append(bytes.first(length));
        else
            lineTooLong = true;
        if (end == bytes.end())
            return true;
        afterCr = *end == '\r';
        if (!endLine())
            return false;
        bytes = bytes.sliced(length + 1);
    }
    return true;
}

bool SitemapReader::Private::endLine()
{
    ++lineNumber;
    const QByteArray ended = std::exchange(line, {});
    const bool tooLong = std::exchange(lineTooLong, false);
    if (hint == Hint::Robots)
        return tooLong || robotsLine(ended);
    if (tooLong)
        return fail(QStringLiteral("line %1 is longer than %2 characters")
                        .arg(lineNumber)
                        .arg(MaxUrlLength));
    return plainTextLine(ended);
}

bool SitemapReader::Private::plainTextLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString url = decoder(trimmed);
    if (decoder.hasError())
        return fail(QStringLiteral("line %1 is not UTF-8").arg(lineNumber));
    if (!isHttpAddress(url))
        return fail(QStringLiteral("line %1 is not an address").arg(lineNumber));
    if (url.size() > MaxUrlLength)
        return fail(QStringLiteral("line %1 is longer than %2 characters")
                        .arg(lineNumber)
                        .arg(MaxUrlLength));
    return add(urls, url, 0);
}

bool SitemapReader::Private::robotsLine(QByteArrayView line)
{
    const qsizetype comment = line.indexOf('#');
    if (comment >= 0)
        line = line.first(comment);
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.first(colon).trimmed().compare("sitemap", Qt::CaseInsensitive) != 0)
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString url = decoder(line.sliced(colon + 1).trimmed());
    if (decoder.hasError() || !isHttpAddress(url) || url.size() > MaxUrlLength)
        return true; // robots.txt is read for its sitemaps only: a bad line is not ours to judge
    return add(sitemaps, url, 0);
}

bool SitemapReader::Private::feedXml(QByteArrayView bytes)
{
    // Qt 6.4's reader misreads UTF-16 that arrives split inside a character: it gets whole
    // 16-bit units only.
    QByteArray joined;
    if (utf16) {
        joined = std::exchange(oddByte, {}) + bytes;
        if (joined.size() % 2 != 0) {
            oddByte = joined.right(1);
            joined.chop(1);
        }
        bytes = joined;
    }
    while (!bytes.isEmpty()) {
        const qsizetype take = std::min(bytes.size(), StepBytes);
        xml.addData(bytes.first(take).toByteArray());
        bytes = bytes.sliced(take);
        // The reader says EndDocument whenever its data runs out after the root element, so
        // what comes next may still be a comment, or content that makes the file malformed.
        xmlEnded = false;
        if (!readXmlTokens())
            return false;
    }
    return true;
}

bool SitemapReader::Private::readXmlTokens()
{
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError()) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return true; // more data to come
            return fail(xmlError());
        }
        switch (token) {
        case QXmlStreamReader::DTD:
            // No entity declarations, no expansion games; an HTML page says so here.
            if (xml.dtdName().compare(u"html", Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("not a sitemap: the root element is <html>"));
            return fail(QStringLiteral("line %1: a document type declaration (<!DOCTYPE %2>) is "
                                       "not allowed in a sitemap")
                            .arg(xmlLine())
                            .arg(shortened(xml.dtdName())));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("line %1: the entity &%2; is not allowed in a sitemap")
                            .arg(xmlLine())
                            .arg(shortened(xml.name())));
        case QXmlStreamReader::StartElement:
            if (!startElement())
                return false;
            break;
        case QXmlStreamReader::EndElement:
            if (!endElement())
                return false;
            break;
        case QXmlStreamReader::Characters:
            if (field != Field::None &&
                (field == Field::Loc || field == Field::RssLink || text.size() < MaxDateLength))
                text += xml.text();
            break;
        case QXmlStreamReader::EndDocument:
            xmlEnded = true;
            break;
        default:
            break;
        }
    }
    return true;
}

bool SitemapReader::Private::startElement()
{
    ++depth;
    const QStringView name = xml.name();
    const QStringView ns = xml.namespaceUri();
    if (depth == 1) {
        rootNamespace = ns.toString();
        if (name == u"urlset" && isSitemapNamespace(ns))
            kind = Kind::UrlSet;
        else if (name == u"sitemapindex" && isSitemapNamespace(ns))
            kind = Kind::SitemapIndex;
        else if (name == u"rss" || name == u"feed")
            kind = Kind::Feed;
        else
            return fail(QStringLiteral("not a sitemap: the root element is <%1>")
                            .arg(shortened(xml.qualifiedName())));
        isAtom = name == u"feed";
        return true;
    }
    if (field != Field::None)
        return true; // markup inside a field: only its text counts
    const bool own = ns == rootNamespace;
    const auto startField = [this](Field f) {
        field = f;
        fieldDepth = depth;
        text.clear();
    };
    const auto startEntry = [this] {
        inEntry = true;
        loc.clear();
        rssLink.clear();
        preferredLink.clear();
        otherLink.clear();
        lastMod = pubDate = dcDate = updated = published = 0;
    };
    switch (kind) {
    case Kind::UrlSet:
    case Kind::SitemapIndex:
        if (depth == 2 && own && name == QStringView(kind == Kind::UrlSet ? u"url" : u"sitemap"))
            startEntry();
        else if (depth == 3 && inEntry && own && name == u"loc")
            startField(Field::Loc);
        else if (depth == 3 && inEntry && own && name == u"lastmod")
            startField(Field::LastMod);
        break;
    case Kind::Feed:
        if (isAtom) {
            if (depth == 2 && own && name == u"entry") {
                startEntry();
            } else if (depth == 3 && inEntry && own && name == u"link") {
                const QXmlStreamAttributes attributes = xml.attributes();
                const QString href =
                    attributes.value(QLatin1StringView("href")).trimmed().toString();
                const QStringView rel = attributes.value(QLatin1StringView("rel"));
                QString& slot =
                    rel.isEmpty() || rel.trimmed() == u"alternate" ? preferredLink : otherLink;
                if (slot.isEmpty() && isHttpAddress(href))
                    slot = href;
            } else if (depth == 3 && inEntry && own && name == u"updated") {
                startField(Field::Updated);
            } else if (depth == 3 && inEntry && own && name == u"published") {
                startField(Field::Published);
            }
        } else {
            if (depth == 2 && own && name == u"channel")
                inChannel = true;
            else if (depth == 3 && inChannel && own && name == u"item")
                startEntry();
            else if (depth == 4 && inEntry && own && name == u"link")
                startField(Field::RssLink);
            else if (depth == 4 && inEntry && own && name == u"pubDate")
                startField(Field::PubDate);
            else if (depth == 4 && inEntry && ns == DublinCoreNs && name == u"date")
                startField(Field::DcDate);
            else if (depth == 4 && inEntry && ns == AtomNs && name == u"updated")
                startField(Field::Updated);
        }
        break;
    default:
        break;
    }
    return true;
}

bool SitemapReader::Private::endElement()
{
    bool ok = true;
    if (field != Field::None && depth == fieldDepth) {
        ok = endField();
        field = Field::None;
    } else if (inEntry && depth == (kind == Kind::Feed && !isAtom ? 3 : 2)) {
        ok = endEntry();
        inEntry = false;
    } else if (depth == 2) {
        inChannel = false;
    }
    --depth;
    return ok;
}

bool SitemapReader::Private::endField()
{
    const QString value = text.trimmed();
    text.clear();
    switch (field) {
    case Field::Loc:
        if (!loc.isEmpty() || value.isEmpty())
            return true;
        if (!isHttpAddress(value))
            return fail(QStringLiteral("line %1: <loc> is not an absolute http or https "
                                       "address: \"%2\"")
                            .arg(xmlLine())
                            .arg(shortened(value)));
        if (value.size() > MaxUrlLength)
            return fail(QStringLiteral("line %1: <loc> is longer than %2 characters")
                            .arg(xmlLine())
                            .arg(MaxUrlLength));
        loc = value;
        break;
    case Field::RssLink:
        if (rssLink.isEmpty() && isHttpAddress(value))
            rssLink = value;
        break;
    case Field::LastMod:
        lastMod = parseW3cDate(value);
        break;
    case Field::PubDate:
        pubDate = parseFeedDate(value);
        break;
    case Field::DcDate:
        dcDate = parseW3cDate(value);
        break;
    case Field::Updated:
        updated = parseW3cDate(value);
        break;
    case Field::Published:
        published = parseW3cDate(value);
        break;
    case Field::None:
        break;
    }
    return true;
}

bool SitemapReader::Private::endEntry()
{
    switch (kind) {
    case Kind::UrlSet:
        return loc.isEmpty() || add(urls, loc, lastMod);
    case Kind::SitemapIndex:
        return loc.isEmpty() || add(sitemaps, loc, lastMod);
    case Kind::Feed: {
        // Feeds link to other sites' pages and to files too: a link that is not an http
        // address is passed over.
        const QString& link =
            isAtom ? (preferredLink.isEmpty() ? otherLink : preferredLink) : rssLink;
        if (link.isEmpty())
            return true;
        if (link.size() > MaxUrlLength)
            return fail(QStringLiteral("line %1: a feed link is longer than %2 characters")
                            .arg(xmlLine())
                            .arg(MaxUrlLength));
        const qint64 date = isAtom ? (updated ? updated : published)
                                   : (pubDate  ? pubDate
                                      : dcDate ? dcDate
                                               : updated);
        return add(urls, link, date);
    }
    default:
        return true;
    }
}

bool SitemapReader::Private::add(std::vector<Entry>& entries, const QString& url,
                                 qint64 lastModified)
{
    const bool pages = &entries == &urls;
    if (qsizetype(entries.size()) >= (pages ? MaxUrls : MaxSitemapsPerIndex))
        return fail(pages ? QStringLiteral("more than %1 URLs").arg(MaxUrls)
                          : QStringLiteral("more than %1 sitemaps").arg(MaxSitemapsPerIndex));
    entries.push_back({url.toUtf8(), lastModified});
    return true;
}

bool SitemapReader::Private::finish()
{
    inputEnded = true;
    if (!rawDecided && !feedRaw({}))
        return false;
    if (gzip && (memberOpen || !memberEnded))
        return fail(QStringLiteral("the gzip stream is truncated"));
    if (stage == Stage::ByteOrderMark && !readByteOrderMark({}))
        return false;
    switch (stage) {
    case Stage::ByteOrderMark:
    case Stage::LeadingBlanks:
        return fail(QStringLiteral("the file is empty"));
    case Stage::Lines:
        if ((!line.isEmpty() || lineTooLong) && !endLine())
            return false;
        if (kind == Kind::PlainText && urls.empty())
            return fail(QStringLiteral("the file holds no addresses"));
        return true;
    case Stage::Xml:
        // The reader waits for more data at PrematureEndOfDocumentError; now there is none.
        if (!xmlEnded)
            return fail(xmlError());
        return true;
    }
    return true;
}

SitemapReader::SitemapReader(Hint hint) : d(std::make_unique<Private>(hint)) {}

SitemapReader::~SitemapReader() = default;

bool SitemapReader::addData(QByteArrayView bytes)
{
    if (d->failed || d->finished)
        return !d->failed;
    return d->feedRaw(bytes);
}

bool SitemapReader::finish()
{
    if (d->failed || d->finished)
        return !d->failed;
    d->finished = true;
    return d->finish();
}

SitemapReader::Kind SitemapReader::kind() const
{
    return d->kind;
}

const std::vector<SitemapReader::Entry>& SitemapReader::urls() const
{
    return d->urls;
}

const std::vector<SitemapReader::Entry>& SitemapReader::sitemaps() const
{
    return d->sitemaps;
}

QString SitemapReader::errorText() const
{
    return d->error;
}
