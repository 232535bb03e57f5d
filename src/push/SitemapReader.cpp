#include "push/SitemapReader.h"

#include "push/BlockRecycler.h"

#include <QDate>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <string_view>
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
// UTF-8 takes at most three bytes for a UTF-16 code unit: a longer relative reference or base
// cannot lead to an address of MaxUrlLength characters (dot segments aside), and is not
// resolved. So no file makes the reader resolve long texts for each of its links.
constexpr qsizetype MaxReferenceBytes = 3 * SitemapReader::MaxUrlLength;

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");
const QByteArray Utf16BeBom("\xFE\xFF");

constexpr std::string_view AtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view DublinCoreNs = "http://purl.org/dc/elements/1.1/";

bool isSitemapNamespace(std::string_view ns)
{
    return ns.empty() || ns.starts_with("http://www.sitemaps.org/schemas/sitemap/") ||
           ns.starts_with("https://www.sitemaps.org/schemas/sitemap/") ||
           ns.starts_with("http://www.google.com/schemas/sitemap/");
}

// Comments, processing instructions and white space between elements are not kept; an
// element's first text is kept in the element itself.
constexpr unsigned ParseFlags =
    pugi::parse_default | pugi::parse_doctype | pugi::parse_declaration | pugi::parse_embed_pcdata;

// The parser's memory while a file is parsed, counted against an allowance of this thread.
constexpr qint64 NoTreeLimit = std::numeric_limits<qint64>::max();
thread_local qint64 t_treeBytesLeft = NoTreeLimit;
// The allowance for one file: its copy, and a tree that a sitemap, feed or index fits many
// times over (an element, its text and a few attributes take ~100 bytes as a tree).
constexpr qint64 TreeBytesBase = 16 * 1000 * 1000;
constexpr qint64 TreeBytesPerDocumentByte = 4;

// The parser's blocks are kept for the next file read on this thread, so that a window or a run
// that loads a sitemap again and again does not take and give back its tree's pages each time.
// A 50,000-URL sitemap with a few hints per URL fits.
constexpr std::size_t KeptTreeBytes = 64 * 1024 * 1024;
thread_local BlockRecycler t_treeBlocks(KeptTreeBytes);

void* allocateTreeMemory(std::size_t size)
{
    if (t_treeBytesLeft != NoTreeLimit) {
        if (qint64(size) > t_treeBytesLeft)
            return nullptr;
        t_treeBytesLeft -= qint64(size);
    }
    return t_treeBlocks.allocate(size);
}

void freeTreeMemory(void* memory)
{
    t_treeBlocks.release(memory);
}

void countTreeMemory()
{
    static const bool installed =
        (pugi::set_memory_management_functions(allocateTreeMemory, freeTreeMemory), true);
    Q_UNUSED(installed);
}

// Whether "xmlns" occurs in the text. 'x' is rare in sitemaps: it is looked for with memchr,
// which reads whole vectors at a time.
bool mentionsXmlns(QByteArrayView text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    while ((at = static_cast<const char*>(std::memchr(at, 'x', std::size_t(end - at))))) {
        if (end - at >= 5 && std::memcmp(at, "xmlns", 5) == 0)
            return true;
        ++at;
    }
    return false;
}

// Namespaces are mostly the one text of the root's declaration, seen again: the same bytes
// need no comparing.
bool sameText(std::string_view a, std::string_view b)
{
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// The first element child of `parent` at or after `node`.
pugi::xml_node elementFrom(pugi::xml_node node)
{
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

template <typename Visit> bool eachElement(pugi::xml_node parent, Visit visit)
{
    for (pugi::xml_node node = elementFrom(parent.first_child()); node;
         node = elementFrom(node.next_sibling()))
        if (!visit(node))
            return false;
    return true;
}

pugi::xml_node childOfType(const pugi::xml_node& parent, pugi::xml_node_type type)
{
    for (const pugi::xml_node node : parent.children())
        if (node.type() == type)
            return node;
    return {};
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

// What kinds of bytes a text holds. The bytes are looked at in blocks of sixteen, as vectors.
struct ByteKinds
{
    bool control = false;  // below 0x20, or 0x7f
    bool nonAscii = false; // 0x80 and above
};

ByteKinds byteKindsOf(QByteArrayView text)
{
    constexpr qsizetype Block = 16;
    using Bytes = unsigned char __attribute__((vector_size(Block)));
    Bytes control{};
    Bytes high{};
    const auto lookAt = [&](const char* bytes) {
        Bytes block;
        std::memcpy(&block, bytes, Block);
        control |= (block < 0x20) | (block == 0x7f);
        high |= block;
    };
    const char* const data = text.data();
    if (text.size() < Block) {
        unsigned char shortControl = 0, shortHigh = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            shortControl |= static_cast<unsigned char>((byte < 0x20) | (byte == 0x7f));
            shortHigh |= byte;
        }
        return {shortControl != 0, (shortHigh & 0x80) != 0};
    }
    for (qsizetype i = 0; i + Block <= text.size(); i += Block)
        lookAt(data + i);
    lookAt(data + text.size() - Block); // the rest, overlapping what was looked at
    std::uint64_t controlWords[2], highWords[2];
    std::memcpy(controlWords, &control, Block);
    std::memcpy(highWords, &high, Block);
    return {(controlWords[0] | controlWords[1]) != 0,
            ((highWords[0] | highWords[1]) & 0x8080808080808080) != 0};
}

// The length of an http:// or https:// scheme at the start (any case), else 0.
qsizetype httpSchemeLength(QByteArrayView url)
{
    const auto lower = [&url](qsizetype i) { return char(url[i] | 0x20); };
    if (url.size() < 7 || lower(0) != 'h' || lower(1) != 't' || lower(2) != 't' || lower(3) != 'p')
        return 0;
    const qsizetype colon = lower(4) == 's' ? 5 : 4;
    if (url.size() < colon + 3 || url[colon] != ':' || url[colon + 1] != '/' ||
        url[colon + 2] != '/')
        return 0;
    return colon + 3;
}

bool isHttpAddress(QByteArrayView url, ByteKinds kinds)
{
    const qsizetype schemeLength = httpSchemeLength(url);
    if (schemeLength == 0 || url.size() <= schemeLength)
        return false;
    const char first = url[schemeLength];
    if (first == '/' || first == '?' || first == '#')
        return false;
    return !kinds.control;
}

bool isHttpAddress(QByteArrayView url)
{
    return isHttpAddress(url, byteKindsOf(url));
}

// `reference` resolved against `base` by RFC 3986 section 5 (an absolute reference stands for
// itself, an empty one for the base); an empty QUrl when the text cannot be a reference: too
// long, not UTF-8, or with a control character in it, which an address written in full may
// not have either (QUrl would percent-encode it).
QUrl resolvedReference(const QUrl& base, QByteArrayView reference)
{
    if (reference.size() > MaxReferenceBytes || byteKindsOf(reference).control)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QUrl parsed(decoder(reference));
    if (decoder.hasError() || (!reference.isEmpty() && !parsed.isValid()))
        return {};
    return base.resolved(parsed);
}

// The address a resolved reference names, as the reader keeps it: percent-encoded, in ASCII;
// empty unless it is an http or https address with a host.
QByteArray httpAddressOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme();
    if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 &&
        scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        return {};
    QByteArray address = url.toEncoded(QUrl::FullyEncoded);
    return isHttpAddress(address) ? address : QByteArray();
}

// Whether a document type declaration's text has an internal subset: a '[' outside the quoted
// public and system identifiers.
bool hasInternalSubset(std::string_view declaration)
{
    char quote = 0;
    for (const char c : declaration) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            return true;
        }
    }
    return false;
}

// Characters (UTF-16 code units, as QString counts them) of UTF-8 text; -1 when it is not
// UTF-8.
qsizetype utf8Length(QByteArrayView text, ByteKinds kinds)
{
    if (!kinds.nonAscii)
        return text.size();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(text);
    return decoder.hasError() ? -1 : decoded.size();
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

char16_t codeUnit(QChar c)
{
    return c.unicode();
}

char16_t codeUnit(char c)
{
    return static_cast<unsigned char>(c);
}

// Reads exactly `count` ASCII digits at `pos` (of a QStringView or a QByteArrayView).
template <typename Text> bool readDigits(Text s, qsizetype& pos, int count, int& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = codeUnit(s[pos + i]);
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
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    if (year < 1 || !date.ok() || hour > 23 || minute > 59 || second > 60)
        return 0;
    const qint64 days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offsetSeconds;
}

// A W3C datetime (and so RFC 3339): YYYY, YYYY-MM, YYYY-MM-DD, or a date with hh:mm[:ss[.s+]]
// and a zone (Z or ±hh:mm; ±hhmm accepted). 0 when unreadable.
qint64 parseW3cDate(QByteArrayView s)
{
    qsizetype pos = 0;
    int year = 0, month = 1, day = 1;
    if (!readDigits(s, pos, 4, year))
        return 0;
    if (pos < s.size() && (s[pos++] != '-' || !readDigits(s, pos, 2, month)))
        return 0;
    if (pos < s.size() && (s[pos++] != '-' || !readDigits(s, pos, 2, day)))
        return 0;
    if (pos == s.size())
        return epochSeconds(year, month, day, 0, 0, 0, 0); // a date alone: midnight UTC
    const char separator = s[pos++];
    if (separator != 'T' && separator != 't' && separator != ' ')
        return 0;
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' ||
        !readDigits(s, pos, 2, minute))
        return 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readDigits(s, pos, 2, second))
            return 0;
        if (pos < s.size() && s[pos] == '.') {
            const qsizetype fractionStart = ++pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
                ++pos;
            if (pos == fractionStart)
                return 0;
        }
    }
    if (pos >= s.size())
        return 0; // the zone is required with a time
    int offset = 0;
    const char zone = s[pos++];
    if (zone == 'Z' || zone == 'z') {
        offset = 0;
    } else if (zone == '+' || zone == '-') {
        int zoneHours = 0, zoneMinutes = 0;
        if (!readDigits(s, pos, 2, zoneHours))
            return 0;
        if (pos < s.size() && s[pos] == ':')
            ++pos;
        if (!readDigits(s, pos, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
            return 0;
        offset = (zoneHours * 3600 + zoneMinutes * 60) * (zone == '-' ? -1 : 1);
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
qint64 parseFeedDate(QByteArrayView s)
{
    const qint64 rfc = parseRfc2822Date(QString::fromLatin1(s));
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
    explicit Private(Hint h) : hint(h)
    {
        countTreeMemory();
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
    bool readDocument();
    bool recode(QStringDecoder decoder);
    bool parse();
    bool readTree();
    bool readSitemapEntry(pugi::xml_node entry);
    bool readAtomEntry(pugi::xml_node entry);
    bool readRssItem(pugi::xml_node item);
    QByteArrayView resolvedLink(QByteArrayView reference, pugi::xml_node where);
    QUrl baseAt(pugi::xml_node element);
    bool checkUrl(QByteArrayView url, ByteKinds kinds, pugi::xml_node where, const char* what);
    static QByteArray assembledText(pugi::xml_node element, qsizetype limit);
    QByteArrayView textOf(pugi::xml_node element);
    QByteArrayView kept(QByteArray text);
    static qint64 dateOf(pugi::xml_node element, qint64 (*parseDate)(QByteArrayView));
    // An element's name, split at the colon.
    struct QualifiedName
    {
        std::string_view prefix;
        std::string_view local;
    };
    static QualifiedName nameOf(pugi::xml_node element);
    std::string_view namespaceOf(pugi::xml_node element, std::string_view prefix);
    static std::string_view namespaceInScope(pugi::xml_node element, std::string_view prefix);
    bool isOwn(pugi::xml_node element, std::string_view name);
    bool isIn(pugi::xml_node element, std::string_view ns, std::string_view name);
    qint64 lineOf(pugi::xml_node node) const;
    qint64 lineAt(std::ptrdiff_t offset) const;
    bool add(std::vector<Entry>& entries, const QString& url, qint64 lastModified);
    bool add(std::vector<Entry>& entries, QByteArrayView utf8Url, qint64 lastModified);
    bool finish();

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

    // The base of relative references: the document's own address, and (XML) the base in
    // effect at each depth of the elements last looked at, from the root down.
    QUrl documentAddress;
    struct Base
    {
        pugi::xml_node element;
        QUrl base;
    };
    std::vector<Base> bases;

    // Text lines (plain text, robots.txt).
    QByteArray line;
    bool lineTooLong = false;
    qint64 lineNumber = 0;

    // Texts the entries' URLs point into, besides the tree: lines of plain text and robots.txt,
    // and XML text put together from pieces. A deque: adding to it moves nothing.
    std::deque<QByteArray> texts;

    // XML: the decoded document (UTF-8 once read; dropped once the tree is read), the tree the
    // entries point into, and the namespace of its root element.
    QByteArray document;
    qint64 expectedBytes = 0;
    pugi::xml_document tree;
    bool utf16 = false;
    QString xmlError;               // of the last parse; empty when the document is well-formed
    std::string_view rootNamespace; // in the tree
    // The last namespace looked up, by where the lookup started and the prefix.
    struct ScopeCache
    {
        pugi::xml_node scope;
        std::string_view prefix;
        std::string_view ns;
    } scopeCache;
    ScopeCache rootScopeCache;
    pugi::xml_node rootElement;
    // No element but the root declares a namespace (nothing after the root's start tag even
    // mentions one): every element's namespace is then the root's declaration of its prefix.
    bool namespacesOnRootOnly = false;
    // ... and the root has no prefix: a name without one is in the root's namespace.
    bool unprefixedAreOwn = false;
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
    // robots.txt is read for its sitemaps only: a bad line is not ours to judge.
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString url = decoder(value);
    if (decoder.hasError())
        return true;
    if (isHttpAddress(url)) {
        if (url.size() > MaxUrlLength)
            return true;
        return add(sitemaps, url, 0);
    }
    // A relative address is relative to robots.txt's own.
    QByteArray resolved =
        value.isEmpty() ? QByteArray() : httpAddressOf(resolvedReference(documentAddress, value));
    if (resolved.isEmpty() || resolved.size() > MaxUrlLength)
        return true;
    return add(sitemaps, kept(std::move(resolved)), 0);
}

// XML is kept as it arrives and read whole at the end: a file is at most MaxDecodedBytes, and
// a tree parser reads it several times faster than a token-by-token reader.
bool SitemapReader::Private::feedXml(QByteArrayView bytes)
{
    if (document.isEmpty() && !gzip)
        document.reserve(qsizetype(expectedBytes));
    document.append(bytes);
    return true;
}

bool SitemapReader::Private::readDocument()
{
    if (utf16) {
        // The reader is given UTF-8 only, so that offsets and line numbers are those of
        // `document`.
        const bool bigEndian = document.startsWith(Utf16BeBom);
        if (!recode(QStringDecoder(bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE)))
            return false;
    }
    if (!parse())
        return false;
    if (!utf16) {
        const QByteArray declared =
            QByteArray(childOfType(tree, pugi::node_declaration).attribute("encoding").value())
                .trimmed()
                .toLower();
        if (!declared.isEmpty() && declared != "utf-8" && declared != "utf8" &&
            declared != "us-ascii" && declared != "ascii") {
            QStringDecoder decoder(declared.constData(), QStringDecoder::Flag::Stateless);
            if (!decoder.isValid())
                return fail(QStringLiteral("the encoding \"%1\" is not supported")
                                .arg(shortened(QString::fromLatin1(declared))));
            if (!recode(std::move(decoder)) || !parse())
                return false;
        }
    }
    const bool read = readTree();
    document = QByteArray();
    return read;
}

// Turns the document into UTF-8; the declaration keeps naming the old encoding, which the
// parser is told to disregard.
bool SitemapReader::Private::recode(QStringDecoder decoder)
{
    const QString text = decoder(document);
    if (decoder.hasError())
        return fail(
            QStringLiteral("the file is not valid %1").arg(QString::fromLatin1(decoder.name())));
    document = text.toUtf8();
    if (document.startsWith(Utf8Bom))
        document.remove(0, Utf8Bom.size());
    return true;
}

bool SitemapReader::Private::parse()
{
    // Markup can take many times its own size as a tree; a dense file is refused instead.
    const qint64 budget = TreeBytesBase + TreeBytesPerDocumentByte * document.size();
    t_treeBytesLeft = budget;
    const pugi::xml_parse_result result = tree.load_buffer(
        document.constData(), std::size_t(document.size()), ParseFlags, pugi::encoding_utf8);
    t_treeBytesLeft = NoTreeLimit;
    // A document type declaration may name an external DTD, which is not read; one with
    // declarations of its own is refused: no entity declarations, no expansion games. An HTML
    // page says so here.
    const pugi::xml_node doctype = childOfType(tree, pugi::node_doctype);
    if (doctype) {
        const QString name =
            QString::fromUtf8(doctype.value()).section(u'[', 0, 0).simplified().section(u' ', 0, 0);
        if (name.compare(u"html", Qt::CaseInsensitive) == 0)
            return fail(QStringLiteral("not a sitemap: the root element is <html>"));
        if (hasInternalSubset(doctype.value()))
            return fail(QStringLiteral("line %1: a document type declaration (<!DOCTYPE %2>) is "
                                       "not allowed with an internal subset ([...])")
                            .arg(lineOf(doctype))
                            .arg(shortened(name)));
        // The parser takes one after the root element too, and more than one.
        pugi::xml_node misplaced;
        bool afterRoot = false;
        for (pugi::xml_node node = tree.first_child(); node && !misplaced;
             node = node.next_sibling()) {
            if (node.type() == pugi::node_element)
                afterRoot = true;
            else if (node.type() == pugi::node_doctype && (afterRoot || node != doctype))
                misplaced = node;
        }
        if (misplaced)
            return fail(QStringLiteral("XML error at line %1: a document type declaration "
                                       "belongs once before the root element")
                            .arg(lineOf(misplaced)));
    }
    if (result.status == pugi::status_out_of_memory)
        return fail(QStringLiteral("too much markup: reading it would take more than %1 MB")
                        .arg(budget / 1000000));
    // Said once the root element is known: an HTML page cut short is an HTML page.
    xmlError.clear();
    if (!result) {
        // Elements left open are found at the last byte.
        const bool atEnd =
            result.offset + (result.status == pugi::status_end_element_mismatch) >= document.size();
        xmlError = QStringLiteral("XML error at line %1: %2")
                       .arg(lineAt(atEnd ? document.size() : result.offset))
                       .arg(atEnd ? QStringLiteral("the file ends inside an element")
                                  : QString::fromUtf8(result.description()));
    }
    return true;
}

bool SitemapReader::Private::readTree()
{
    scopeCache = {};
    rootScopeCache = {};
    bases.clear();
    rootElement = {};
    namespacesOnRootOnly = false;
    unprefixedAreOwn = false;
    pugi::xml_node root = elementFrom(tree.first_child());
    if (!root && xmlError.isEmpty())
        return fail(QStringLiteral("XML error at line %1: the file has no root element")
                        .arg(lineAt(document.size())));
    if (!root)
        return fail(xmlError);
    if (const pugi::xml_node second = elementFrom(root.next_sibling()))
        return fail(QStringLiteral("XML error at line %1: a second root element <%2>")
                        .arg(lineOf(second))
                        .arg(shortened(QString::fromUtf8(second.name()))));
    const QualifiedName rootName = nameOf(root);
    rootNamespace = namespaceOf(root, rootName.prefix);
    const std::string_view name = rootName.local;
    if (name == "urlset" && isSitemapNamespace(rootNamespace))
        kind = Kind::UrlSet;
    else if (name == "sitemapindex" && isSitemapNamespace(rootNamespace))
        kind = Kind::SitemapIndex;
    else if (name == "rss" || name == "feed")
        kind = Kind::Feed;
    else
        return fail(QStringLiteral("not a sitemap: the root element is <%1>")
                        .arg(shortened(QString::fromUtf8(root.name()))));
    if (!xmlError.isEmpty())
        return fail(xmlError);
    const std::ptrdiff_t afterRootTag = root.first_child() ? root.first_child().offset_debug() : 0;
    if (afterRootTag >= 0) {
        rootElement = root;
        namespacesOnRootOnly = !mentionsXmlns(QByteArrayView(document).sliced(afterRootTag));
        unprefixedAreOwn = namespacesOnRootOnly && rootName.prefix.empty();
    }
    if (kind != Kind::Feed) {
        const std::string_view entry = kind == Kind::UrlSet ? "url" : "sitemap";
        return eachElement(root, [&](pugi::xml_node node) {
            return !isOwn(node, entry) || readSitemapEntry(node);
        });
    }
    if (name == "feed") {
        return eachElement(root, [this](pugi::xml_node node) {
            return !isOwn(node, "entry") || readAtomEntry(node);
        });
    }
    return eachElement(root, [this](pugi::xml_node channel) {
        return !isOwn(channel, "channel") || eachElement(channel, [this](pugi::xml_node node) {
            return !isOwn(node, "item") || readRssItem(node);
        });
    });
}

bool SitemapReader::Private::readSitemapEntry(pugi::xml_node entry)
{
    QByteArrayView loc;
    qint64 lastMod = 0;
    const bool ok = eachElement(entry, [&](pugi::xml_node field) {
        const bool isLoc = loc.isEmpty() && isOwn(field, "loc");
        if (!isLoc && !isOwn(field, "lastmod"))
            return true;
        if (!isLoc) {
            lastMod = dateOf(field, parseW3cDate);
            return true;
        }
        const QByteArrayView value = textOf(field);
        if (value.isEmpty())
            return true;
        const ByteKinds kinds = byteKindsOf(value);
        if (!isHttpAddress(value, kinds))
            return fail(QStringLiteral("line %1: <loc> is not an absolute http or https "
                                       "address: \"%2\"")
                            .arg(lineOf(field))
                            .arg(shortened(QString::fromUtf8(value))));
        loc = value;
        return checkUrl(loc, kinds, field, "<loc>");
    });
    return ok && (loc.isEmpty() || add(kind == Kind::UrlSet ? urls : sitemaps, loc, lastMod));
}

bool SitemapReader::Private::readAtomEntry(pugi::xml_node entry)
{
    QByteArrayView preferredLink, otherLink;
    pugi::xml_node preferredNode, otherNode;
    qint64 updated = 0, published = 0;
    eachElement(entry, [&](pugi::xml_node field) {
        if (isOwn(field, "link")) {
            const char* hrefText = field.attribute("href").value();
            const char* relText = field.attribute("rel").value();
            const QByteArrayView href = QByteArrayView(hrefText, qstrlen(hrefText)).trimmed();
            const QByteArrayView rel = QByteArrayView(relText, qstrlen(relText)).trimmed();
            const bool preferred = rel.isEmpty() || rel == "alternate";
            QByteArrayView& slot = preferred ? preferredLink : otherLink;
            if (slot.isEmpty()) {
                slot = isHttpAddress(href) ? href : resolvedLink(href, field);
                if (!slot.isEmpty())
                    (preferred ? preferredNode : otherNode) = field;
            }
        } else if (isOwn(field, "updated")) {
            updated = dateOf(field, parseW3cDate);
        } else if (isOwn(field, "published")) {
            published = dateOf(field, parseW3cDate);
        }
        return true;
    });
    // Feeds link to other sites' pages and to files too: a link that is not an http address
    // is passed over.
    const bool preferred = !preferredLink.isEmpty();
    const QByteArrayView link = preferred ? preferredLink : otherLink;
    if (link.isEmpty())
        return true;
    return checkUrl(link, byteKindsOf(link), preferred ? preferredNode : otherNode,
                    "a feed link") &&
           add(urls, link, updated ? updated : published);
}

bool SitemapReader::Private::readRssItem(pugi::xml_node item)
{
    QByteArrayView link;
    pugi::xml_node linkNode;
    qint64 pubDate = 0, dcDate = 0, updated = 0;
    eachElement(item, [&](pugi::xml_node field) {
        if (isOwn(field, "link")) {
            if (link.isEmpty()) {
                const QByteArrayView value = textOf(field);
                link = isHttpAddress(value) ? value : resolvedLink(value, field);
                if (!link.isEmpty())
                    linkNode = field;
            }
        } else if (isOwn(field, "pubDate")) {
            pubDate = dateOf(field, parseFeedDate);
        } else if (isIn(field, DublinCoreNs, "date")) {
            dcDate = dateOf(field, parseW3cDate);
        } else if (isIn(field, AtomNs, "updated")) {
            updated = dateOf(field, parseW3cDate);
        }
        return true;
    });
    if (link.isEmpty())
        return true;
    const qint64 date = pubDate ? pubDate : dcDate ? dcDate : updated;
    return checkUrl(link, byteKindsOf(link), linkNode, "a feed link") && add(urls, link, date);
}

// A feed link that is not an absolute http or https address, resolved against the base in
// effect at it: the address it names (kept by the reader), or an empty view when it names
// none.
QByteArrayView SitemapReader::Private::resolvedLink(QByteArrayView reference, pugi::xml_node where)
{
    if (reference.isEmpty())
        return {};
    QByteArray address = httpAddressOf(resolvedReference(baseAt(where), reference));
    return address.isEmpty() ? QByteArrayView() : kept(std::move(address));
}

// The base URI in effect at `element` (XML Base, as RFC 4287 section 1.2 asks): the document's
// address, changed by the xml:base of each element from the root down to `element` itself,
// each resolved against the base above it. Links are looked at in document order: the bases
// of the last one's ancestors are kept, so that a feed's own base is worked out once.
QUrl SitemapReader::Private::baseAt(pugi::xml_node element)
{
    QVarLengthArray<pugi::xml_node, 8> path; // `element` and its ancestors, the root last
    for (pugi::xml_node node = element; node.type() == pugi::node_element; node = node.parent())
        path.push_back(node);
    QUrl base = documentAddress;
    for (qsizetype depth = 0; depth < path.size(); ++depth) {
        const pugi::xml_node node = path[path.size() - 1 - depth];
        if (std::size_t(depth) < bases.size() && bases[std::size_t(depth)].element == node) {
            base = bases[std::size_t(depth)].base;
            continue;
        }
        bases.resize(std::size_t(depth));
        if (const pugi::xml_attribute xmlBase = node.attribute("xml:base"))
            base = resolvedReference(base, QByteArrayView(xmlBase.value()).trimmed());
        bases.push_back({node, base});
    }
    return base;
}

// An address taken from the file must be UTF-8 and at most MaxUrlLength characters long.
bool SitemapReader::Private::checkUrl(QByteArrayView url, ByteKinds kinds, pugi::xml_node where,
                                      const char* what)
{
    const qsizetype length = utf8Length(url, kinds);
    if (length < 0)
        return fail(QStringLiteral("line %1: %2 is not valid UTF-8")
                        .arg(lineOf(where))
                        .arg(QLatin1StringView(what)));
    if (length > MaxUrlLength)
        return fail(QStringLiteral("line %1: %2 is longer than %3 characters")
                        .arg(lineOf(where))
                        .arg(QLatin1StringView(what))
                        .arg(MaxUrlLength));
    return true;
}

// The element's text, markup inside it left out, surrounding white space trimmed; as far as
// `limit` bytes at least. Walked without recursion: the nesting is the file's to choose.
QByteArray SitemapReader::Private::assembledText(pugi::xml_node element, qsizetype limit)
{
    QByteArray text = element.value();
    for (pugi::xml_node node = element.first_child(); node && text.size() <= limit;) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata ||
            node.type() == pugi::node_element)
            text += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node == element)
            break;
        node = node.next_sibling();
    }
    return std::move(text).trimmed();
}

// The element's text (see assembledText), where it stays as long as the reader: mostly in the
// tree itself.
QByteArrayView SitemapReader::Private::textOf(pugi::xml_node element)
{
    if (!element.first_child())
        return QByteArrayView(element.value(), qstrlen(element.value())).trimmed();
    return kept(assembledText(element, MaxDecodedBytes));
}

QByteArrayView SitemapReader::Private::kept(QByteArray text)
{
    texts.push_back(std::move(text));
    return texts.back();
}

qint64 SitemapReader::Private::dateOf(pugi::xml_node element, qint64 (*parseDate)(QByteArrayView))
{
    const auto parseTrimmed = [parseDate](QByteArrayView text) {
        const QByteArrayView date = text.trimmed();
        return date.size() > MaxDateLength ? 0 : parseDate(date);
    };
    // Mostly the element's one text, read where it lies.
    if (!element.first_child())
        return parseTrimmed(QByteArrayView(element.value(), qstrlen(element.value())));
    return parseTrimmed(assembledText(element, MaxDateLength));
}

// The parser keeps names as written; namespaces are resolved here from the xmlns attributes
// in scope. A prefix that is declared nowhere belongs to no namespace.
SitemapReader::Private::QualifiedName SitemapReader::Private::nameOf(pugi::xml_node element)
{
    // Names are short: one pass finds both the colon and the end.
    const char* const name = element.name();
    const char* colon = nullptr;
    const char* end = name;
    for (; *end; ++end)
        if (*end == ':' && !colon)
            colon = end;
    if (!colon)
        return {{}, std::string_view(name, std::size_t(end - name))};
    return {std::string_view(name, std::size_t(colon - name)),
            std::string_view(colon + 1, std::size_t(end - colon - 1))};
}

std::string_view SitemapReader::Private::namespaceOf(pugi::xml_node element,
                                                     std::string_view prefix)
{
    // Only an element with attributes can declare a namespace: the lookup starts at the nearest
    // one, and elements that share it share the answer.
    if (namespacesOnRootOnly) {
        if (prefix != rootScopeCache.prefix || !rootScopeCache.scope)
            rootScopeCache = {rootElement, prefix, namespaceInScope(rootElement, prefix)};
        return rootScopeCache.ns;
    }
    // Only an element with attributes can declare a namespace: the lookup starts at the nearest
    // one, and elements that share it share the answer.
    pugi::xml_node scope = element;
    while (scope.type() == pugi::node_element && !scope.first_attribute())
        scope = scope.parent();
    if (scope != scopeCache.scope || prefix != scopeCache.prefix)
        scopeCache = {scope, prefix, namespaceInScope(scope, prefix)};
    return scopeCache.ns;
}

std::string_view SitemapReader::Private::namespaceInScope(pugi::xml_node element,
                                                          std::string_view prefix)
{
    for (pugi::xml_node node = element; node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            const std::string_view attributeName = attribute.name();
            if (!attributeName.starts_with("xmlns"))
                continue;
            const std::string_view declared = attributeName.substr(5);
            if (prefix.empty() ? declared.empty()
                               : declared.size() == prefix.size() + 1 && declared[0] == ':' &&
                                     declared.substr(1) == prefix)
                return attribute.value();
        }
    }
    return {};
}

bool SitemapReader::Private::isOwn(pugi::xml_node element, std::string_view name)
{
    if (unprefixedAreOwn) {
        // Names are short and mostly the one looked for: compared in place.
        const char* const written = element.name();
        std::size_t i = 0;
        while (i < name.size() && written[i] == name[i])
            ++i;
        if (i == name.size() && written[i] == '\0')
            return true;
        if (!std::strchr(written + i, ':'))
            return false;
    }
    return isIn(element, rootNamespace, name);
}

bool SitemapReader::Private::isIn(pugi::xml_node element, std::string_view ns,
                                  std::string_view name)
{
    const QualifiedName qualified = nameOf(element);
    return qualified.local == name && sameText(namespaceOf(element, qualified.prefix), ns);
}

qint64 SitemapReader::Private::lineOf(pugi::xml_node node) const
{
    return lineAt(std::max<std::ptrdiff_t>(node.offset_debug(), 0));
}

// Lines end at LF, CR LF or CR, as XML reads them.
qint64 SitemapReader::Private::lineAt(std::ptrdiff_t offset) const
{
    const QByteArrayView before =
        QByteArrayView(document).first(std::min<qsizetype>(qsizetype(offset), document.size()));
    const qsizetype lineFeeds = before.count('\n');
    qsizetype lonelyReturns = 0;
    for (qsizetype i = before.indexOf('\r'); i >= 0; i = before.indexOf('\r', i + 1))
        lonelyReturns += i + 1 >= document.size() || document[i + 1] != '\n';
    return linesBeforeXml + 1 + lineFeeds + lonelyReturns;
}

bool SitemapReader::Private::add(std::vector<Entry>& entries, const QString& url,
                                 qint64 lastModified)
{
    return add(entries, kept(url.toUtf8()), lastModified);
}

bool SitemapReader::Private::add(std::vector<Entry>& entries, QByteArrayView utf8Url,
                                 qint64 lastModified)
{
    const bool pages = &entries == &urls;
    if (qsizetype(entries.size()) >= (pages ? MaxUrls : MaxSitemapsPerIndex))
        return fail(pages ? QStringLiteral("more than %1 URLs").arg(MaxUrls)
                          : QStringLiteral("more than %1 sitemaps").arg(MaxSitemapsPerIndex));
    entries.push_back({utf8Url, lastModified});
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
        return readDocument();
    }
    return true;
}

SitemapReader::SitemapReader(Hint hint) : d(std::make_unique<Private>(hint)) {}

SitemapReader::~SitemapReader() = default;

void SitemapReader::expectSize(qint64 bytes)
{
    d->expectedBytes = std::clamp<qint64>(bytes, 0, MaxDecodedBytes);
}

void SitemapReader::setDocumentAddress(const QUrl& address)
{
    d->documentAddress = address;
    d->bases.clear();
}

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
