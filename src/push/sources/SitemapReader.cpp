#include "push/sources/SitemapReader.h"

#include "core/HttpAddress.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <expat.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

// Inflated output and XML input are handled in steps of this size, so neither a gzip bomb nor
// one large addData() makes the reader hold more than a step beyond what the limits allow.
constexpr qsizetype StepBytes = 64 * 1024;
// A text line longer than this cannot hold an address of MaxUrlLength characters.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// Dates are short; a longer text is unreadable anyway.
constexpr qsizetype MaxDateLength = 256;
// A character takes at most four bytes of UTF-8: an address text of more bytes than this has
// more than MaxUrlLength characters, and the rest of it need not be kept.
constexpr qsizetype MaxAddressBytes = 4 * SitemapReader::MaxUrlLength;
// A relative reference or base of more bytes than this cannot lead to an address of
// MaxUrlLength characters (dot segments aside: what is not ASCII is percent-encoded, three
// characters a byte), and is not resolved. So no file makes the reader resolve long texts for
// each of its links.
constexpr qsizetype MaxReferenceBytes = 3 * SitemapReader::MaxUrlLength;
// No sitemap or feed nests elements nearly this deep; deeper nesting only costs memory.
constexpr int MaxDepth = 1000;
// What follows an error that is looked at to say what the error is.
constexpr qsizetype ErrorContextBytes = 128;
// Where the XML declaration must have ended, if the file starts with one.
constexpr qsizetype MaxDeclarationBytes = 4096;
// gzip inside gzip (a .gz file sent with Content-Encoding: gzip) is inflated twice; no deeper.
constexpr int MaxGzipLayers = 2;

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");
const QByteArray Utf16BeBom("\xFE\xFF");

constexpr std::string_view AtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view DublinCoreNs = "http://purl.org/dc/elements/1.1/";
// RFC 4287 section 4.2.7.2: a registered relation name stands for the IRI it gives appended to
// this one.
constexpr QByteArrayView IanaRelations = "http://www.iana.org/assignments/relation/";

bool isSitemapNamespace(std::string_view ns)
{
    return ns.empty() || ns.starts_with("http://www.sitemaps.org/schemas/sitemap/") ||
           ns.starts_with("https://www.sitemaps.org/schemas/sitemap/") ||
           ns.starts_with("http://www.google.com/schemas/sitemap/");
}

// Below U+0020, or DEL.
bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool hasControl(QByteArrayView text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

// Characters (code points) of UTF-8 text: its bytes that do not continue a character.
qsizetype utf8Length(QByteArrayView text)
{
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// `reference` resolved against `base` by RFC 3986 section 5 (an absolute reference stands for
// itself, an empty one for the base); an empty QUrl when the text cannot be a reference: too
// long, not UTF-8, or with a control character in it, which an address written in full may
// not have either (QUrl would percent-encode it).
QUrl resolvedReference(const QUrl& base, QByteArrayView reference)
{
    if (reference.size() > MaxReferenceBytes || hasControl(reference))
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
    if (!HttpAddress::isAddress(url))
        return {};
    QByteArray address = url.toEncoded(QUrl::FullyEncoded);
    return HttpAddress::isAddress(address) ? address : QByteArray();
}

QString shortened(QStringView text)
{
    constexpr qsizetype Max = 100;
    return text.size() <= Max ? text.toString() : text.left(Max).toString() + QChar(0x2026);
}

// Whether the decoder takes the bytes without an error (it decodes them when its result is
// taken).
bool decodesCleanly(QStringDecoder& decoder, QByteArrayView bytes)
{
    const QString decoded = decoder(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// A text line without the byte-order mark it may start with (a file written twice with one).
QByteArrayView withoutByteOrderMark(QByteArrayView line)
{
    return line.startsWith(Utf8Bom) ? line.sliced(Utf8Bom.size()) : line;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// White space as XML has it.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QByteArrayView trimmedXml(QByteArrayView text)
{
    while (!text.isEmpty() && isXmlSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isXmlSpace(text.back()))
        text.chop(1);
    return text;
}

// The encoding an XML declaration at the start of `head` names: nullopt while the declaration
// may not have ended yet (and the head is still short), an empty text when there is none or it
// names none. Only found here; the parser reads the declaration as it is, and judges it.
std::optional<QByteArray> declaredEncoding(QByteArrayView head, bool complete)
{
    constexpr QByteArrayView Start = "<?xml";
    if (head.size() <= Start.size())
        return !complete && Start.startsWith(head) ? std::nullopt
                                                   : std::optional<QByteArray>(QByteArray());
    if (!head.startsWith(Start) || !isXmlSpace(head[Start.size()]))
        return QByteArray();
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return complete || head.size() > MaxDeclarationBytes
                   ? std::optional<QByteArray>(QByteArray())
                   : std::nullopt;
    const QByteArrayView declaration = head.first(end);
    for (qsizetype at = declaration.indexOf("encoding"); at > 0;
         at = declaration.indexOf("encoding", at + 1)) {
        if (!isXmlSpace(declaration[at - 1]))
            continue;
        qsizetype pos = at + 8;
        while (pos < declaration.size() && isXmlSpace(declaration[pos]))
            ++pos;
        if (pos >= declaration.size() || declaration[pos] != '=')
            continue;
        ++pos;
        while (pos < declaration.size() && isXmlSpace(declaration[pos]))
            ++pos;
        if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\''))
            continue;
        const qsizetype close = declaration.indexOf(declaration[pos], pos + 1);
        if (close < 0)
            continue;
        return declaration.sliced(pos + 1, close - pos - 1).toByteArray();
    }
    return QByteArray();
}

constexpr char32_t NoCharacter = 0xFFFFFFFF;

// The character a UTF-8 sequence at the start of `text` encodes; NoCharacter when the bytes are
// not UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short).
char32_t utf8CharacterAt(QByteArrayView text)
{
    if (text.isEmpty())
        return NoCharacter;
    const auto lead = static_cast<unsigned char>(text[0]);
    const int length = lead < 0x80   ? 1
                       : lead < 0xC2 ? 0
                       : lead < 0xE0 ? 2
                       : lead < 0xF0 ? 3
                       : lead < 0xF5 ? 4
                                     : 0;
    if (length == 0 || text.size() < length)
        return NoCharacter;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return NoCharacter;
        c = c << 6 | (next & 0x3F);
    }
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return NoCharacter;
    return c;
}

QString codePointText(char32_t c)
{
    return QString::number(qulonglong(c), 16).toUpper().rightJustified(4, u'0');
}

// Keeps the texts entries point into, in blocks that never move: a view of a kept text stays
// valid as long as the store.
class TextStore
{
public:
    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    QByteArrayView keep(QByteArrayView text)
    {
        if (text.isEmpty())
            return QByteArrayView("", 0);
        if (text.size() > m_left) {
            const qsizetype size = std::max(BlockBytes, text.size());
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(std::size_t(size)));
            m_free = m_blocks.back().get();
            m_left = size;
        }
        std::memcpy(m_free, text.data(), std::size_t(text.size()));
        const QByteArrayView kept(m_free, text.size());
        m_free += text.size();
        m_left -= text.size();
        return kept;
    }

private:
    static constexpr qsizetype BlockBytes = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    qsizetype m_left = 0;
};

// One gzip layer: its members inflated one after another, as gzip -d reads them.
struct GzipLayer
{
    z_stream stream{};
    bool started = false;
    bool memberOpen = false;      // inside a member that has not ended yet
    bool memberEnded = false;     // the last member ended; more input starts another
    bool trailingIgnored = false; // bytes after the last member that are not another one
    qint64 produced = 0;
    QByteArray out;

    GzipLayer() = default;
    GzipLayer(const GzipLayer&) = delete;
    GzipLayer& operator=(const GzipLayer&) = delete;
    ~GzipLayer()
    {
        if (started)
            inflateEnd(&stream);
    }
    bool truncated() const { return started && (memberOpen || !memberEnded); }
};

// Reads exactly `count` ASCII digits at `pos`. (By hand for the W3C dates of sitemaps: there is
// one for each URL, and a regular expression for each would take a tenth of a cold run.)
bool readDigits(QByteArrayView s, qsizetype& pos, int count, int& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// A captured number of a date's pattern, or `absent` when that part was not given.
int capturedNumber(const QRegularExpressionMatch& match, int group, int absent = 0)
{
    const QStringView text = match.capturedView(group);
    return text.isEmpty() ? absent : text.toInt();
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

    static const QRegularExpression Time(
        QRegularExpression::anchoredPattern(u"([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?"));
    const QRegularExpressionMatch time = Time.match(tokens[i + 3]);
    if (!time.hasMatch())
        return 0;

    const QString zone = tokens[i + 4].toUpper();
    int offset = 0;
    if (zone.front() == u'+' || zone.front() == u'-') {
        static const QRegularExpression Offset(
            QRegularExpression::anchoredPattern(u"[+-]([0-9]{2}):?([0-9]{2})"));
        const QRegularExpressionMatch numeric = Offset.match(zone);
        if (!numeric.hasMatch() || capturedNumber(numeric, 2) > 59)
            return 0;
        offset = (capturedNumber(numeric, 1) * 3600 + capturedNumber(numeric, 2) * 60) *
                 (zone.front() == u'-' ? -1 : 1);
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
    return epochSeconds(year, month, day, capturedNumber(time, 1), capturedNumber(time, 2),
                        capturedNumber(time, 3), offset);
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
    // How the XML's bytes reach the parser.
    enum class XmlInput
    {
        Undecided, // the first bytes tell UTF-16 from the rest
        Utf16,     // UTF-16, turned into UTF-8 here
        Declared,  // in an encoding that ASCII's characters keep: its declaration decides
    };
    // The fields of an entry whose text is read.
    enum class Field
    {
        None,
        Loc,
        LastMod,
        RssLink,
        PubDate,
        DcDate,
        RssUpdated,
        Updated,
        Published,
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
        if (parser)
            XML_ParserFree(parser);
    }

    bool fail(const QString& text)
    {
        if (!failed) {
            failed = true;
            error = text;
            if (parser)
                XML_StopParser(parser, XML_FALSE);
        }
        return false;
    }
    // The file is not well-formed XML (or not in its encoding): nothing read from it counts.
    bool xmlFail(qint64 line, const QString& what)
    {
        if (failed)
            return false;
        urls.clear();
        sitemaps.clear();
        return fail(QStringLiteral("XML error at line %1: %2").arg(line).arg(what));
    }

    bool feedRaw(QByteArrayView bytes);
    bool startGzipLayer(int layer);
    bool inflateLayer(int layer, QByteArrayView bytes);
    bool afterLayer(int layer, QByteArrayView bytes);
    bool feedDecoded(QByteArrayView bytes);
    bool readByteOrderMark(QByteArrayView bytes);
    bool skipLeadingBlanks(QByteArrayView bytes);
    bool feedLines(QByteArrayView bytes);
    bool endLine();
    bool plainTextLine(QByteArrayView line);
    bool robotsLine(QByteArrayView line);

    bool feedXml(QByteArrayView bytes);
    bool feedUtf16(QByteArrayView bytes);
    bool feedDeclared(QByteArrayView bytes);
    bool startParser(const QByteArray& declared);
    bool feedLegacy(QByteArrayView bytes);
    bool parse(QByteArrayView utf8OrNative);
    bool failAfterWhatCameBefore(qint64 line, const QString& what);
    bool endXml();
    bool parserError();
    bool describeError(XML_Error code, qint64 line, QByteArrayView input);
    QByteArrayView parserInputAtError() const;

    static void XMLCALL onDoctype(void* self, const XML_Char* name, const XML_Char* systemId,
                                  const XML_Char* publicId, int hasInternalSubset);
    static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                            const XML_Char*, const XML_Char*, const XML_Char*,
                                            const XML_Char*);
    static void XMLCALL onSkippedEntity(void* self, const XML_Char* name, int parameterEntity);
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL onEnd(void* self, const XML_Char* name);
    static void XMLCALL onText(void* self, const XML_Char* text, int length);

    qint64 parserLine() const;
    void startElement(const char* name, const char** attributes);
    void endElement();
    bool startRoot(const char* name);
    bool checkEntityReferences();
    void declareNamespaces(const char** attributes);
    std::string_view namespaceOf(std::string_view prefix) const;
    bool isOwn(const char* name, std::string_view local) const;
    bool isIn(const char* name, std::string_view ns, std::string_view local) const;
    void startEntry();
    bool endEntry();
    void startField(const char* name, const char** attributes);
    bool endField();
    void takeAtomLink(const char** attributes);
    QByteArray resolvedLink(QByteArrayView reference);
    QUrl currentBase() const;
    void appendText(const char* text, qsizetype length);
    qint64 fieldDate(qint64 (*parseDate)(QByteArrayView)) const;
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
    TextStore texts;

    // Raw input: gzip or not, decided by the first two bytes of each layer.
    bool rawDecided = false;
    QByteArray rawHead;
    std::array<GzipLayer, MaxGzipLayers> layers;
    int layerCount = 0;
    bool innerDecided = false; // whether the first layer's output is gzip again is known
    QByteArray innerHead;
    qint64 decodedBytes = 0;

    // Decoded input.
    Stage stage = Stage::ByteOrderMark;
    QByteArray bomHead;
    bool utf8Bom = false;
    bool afterCr = false; // the last byte was CR, so an LF next ends no line
    qint64 linesBeforeXml = 0;

    // The base of relative references: the document's own address, and (feeds) the base in
    // effect at each element that gives an xml:base, from the root down.
    QUrl documentAddress;
    struct Base
    {
        // cppcheck-suppress unusedStructMember ; read through bases.back(), unseen by cppcheck
        int elementDepth; // of the element that gives it
        QUrl base;
    };
    std::vector<Base> bases;

    // Text lines (plain text, robots.txt).
    QByteArray line;
    bool lineTooLong = false;
    qint64 lineNumber = 0;

    // XML input: what encoding it is in, and on the way to the parser.
    XmlInput xmlInput = XmlInput::Undecided;
    QByteArray xmlHead; // until the encoding is known
    bool utf16BigEndian = false;
    int utf16OddByte = -1;     // the first byte of a code unit whose second is to come
    char16_t utf16High = 0;    // a high surrogate whose low one is to come
    bool utf16AfterCr = false; // for line numbers, as above
    qint64 utf16Lines = 0;     // line ends turned into UTF-8 so far
    QByteArray utf16Out;
    bool declarationRead = false;
    std::optional<QStringDecoder> legacy; // an encoding the parser does not know itself
    QByteArray legacyName;
    QByteArray legacyPending; // up to the end of a line, so that an error names its line
    qint64 legacyLines = 0;   // lines decoded so far
    XML_Parser parser = nullptr;
    QByteArrayView parserEncoding; // what the parser reads: UTF-8, ISO-8859-1 or US-ASCII
    // An error the parser found whose words depend on what follows it ("<!DOCTYPE", a second
    // root element's name): said once that has arrived.
    struct
    {
        bool waiting = false;
        XML_Error code = XML_ERROR_NONE;
        qint64 line = 0;
        QByteArray input;
        qsizetype wanted = 0; // bytes of input that tell what it is
    } deferredError;

    // The document as read so far.
    int depth = 0;
    bool rootSeen = false;
    bool externalDtd = false; // entities it may declare are not read, and not known
    std::string rootNamespace;
    struct NamespaceDeclaration
    {
        // cppcheck-suppress unusedStructMember ; read through namespaces.back(), as above
        int elementDepth; // of the element that declares it
        std::string prefix;
        std::string uri;
    };
    std::vector<NamespaceDeclaration> namespaces; // in scope, innermost last
    std::string_view entryName;                   // "url", "sitemap", "entry" or "item"
    bool rss = false;
    int channelDepth = 0; // of the RSS channel open, else 0
    bool atom = false;
    // The entry being read, and the field in it whose text is gathered.
    struct EntryState
    {
        int depth = 0; // 0: outside any entry
        std::string url;
        bool hasUrl = false;
        bool urlTooLong = false;
        qint64 urlLine = 0;
        qint64 dates[3] = {0, 0, 0}; // in order of preference
    } entry;
    Field field = Field::None;
    int fieldDepth = 0;
    qint64 fieldLine = 0;
    qsizetype textLimit = 0;
    std::string text;
    bool textOverflow = false; // text beyond textLimit that is not white space
};

bool SitemapReader::Private::feedRaw(QByteArrayView bytes)
{
    if (!rawDecided) {
        rawHead.append(bytes);
        if (rawHead.size() < 2 && !inputEnded && (rawHead.isEmpty() || rawHead[0] == '\x1f'))
            return true;
        rawDecided = true;
        const QByteArray head = std::exchange(rawHead, {});
        if (head.startsWith("\x1f\x8b")) {
            if (!startGzipLayer(0))
                return false;
            return inflateLayer(0, head);
        }
        return feedDecoded(head);
    }
    return layerCount > 0 ? inflateLayer(0, bytes) : feedDecoded(bytes);
}

bool SitemapReader::Private::startGzipLayer(int layer)
{
    GzipLayer& gzip = layers[std::size_t(layer)];
    if (inflateInit2(&gzip.stream, 16 + MAX_WBITS) != Z_OK)
        return fail(QStringLiteral("cannot start inflating the gzip stream"));
    gzip.started = true;
    gzip.out.resize(StepBytes);
    layerCount = layer + 1;
    return true;
}

bool SitemapReader::Private::inflateLayer(int layer, QByteArrayView bytes)
{
    GzipLayer& gzip = layers[std::size_t(layer)];
    while (!bytes.isEmpty() && !gzip.trailingIgnored) {
        if (gzip.memberEnded) {
            // Another member follows (concatenated gzip); anything else is trailing junk, as
            // gzip -d sees it.
            if (bytes.front() != '\x1f') {
                gzip.trailingIgnored = true;
                return true;
            }
            inflateReset(&gzip.stream);
            gzip.memberEnded = false;
        }
        gzip.memberOpen = true;
        const qsizetype take = std::min<qsizetype>(bytes.size(), StepBytes);
        gzip.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        gzip.stream.avail_in = uInt(take);
        for (;;) {
            // Never inflate more than one byte beyond the limit.
            const auto room =
                uInt(std::min<qint64>(StepBytes, MaxDecodedBytes - gzip.produced + 1));
            gzip.stream.next_out = reinterpret_cast<Bytef*>(gzip.out.data());
            gzip.stream.avail_out = room;
            const int result = inflate(&gzip.stream, Z_NO_FLUSH);
            const qsizetype produced = room - gzip.stream.avail_out;
            gzip.produced += produced;
            if (gzip.produced > MaxDecodedBytes)
                return fail(
                    QStringLiteral("more than %1 bytes (uncompressed)").arg(MaxDecodedBytes));
            // What came before a fault is read first, as it would have been had the file
            // arrived in smaller pieces.
            if (produced > 0 && !afterLayer(layer, QByteArrayView(gzip.out.constData(), produced)))
                return false;
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return fail(QStringLiteral("the gzip data is corrupt (%1)")
                                .arg(QString::fromUtf8(gzip.stream.msg ? gzip.stream.msg : "")));
            }
            if (result == Z_STREAM_END) {
                gzip.memberOpen = false;
                gzip.memberEnded = true;
                break;
            }
            if (result == Z_BUF_ERROR || (gzip.stream.avail_in == 0 && gzip.stream.avail_out > 0))
                break;
        }
        bytes = bytes.sliced(take - qsizetype(gzip.stream.avail_in));
    }
    return true;
}

// What a gzip layer gave: inflated again when it is gzip once more, else the file.
bool SitemapReader::Private::afterLayer(int layer, QByteArrayView bytes)
{
    if (layer == 0 && !innerDecided) {
        innerHead.append(bytes);
        if (innerHead.size() < 2 && !inputEnded && innerHead.startsWith('\x1f'))
            return true;
        innerDecided = true;
        const QByteArray head = std::exchange(innerHead, {});
        if (head.startsWith("\x1f\x8b") && layers.size() > 1) {
            if (!startGzipLayer(1))
                return false;
            return inflateLayer(1, head);
        }
        return feedDecoded(head);
    }
    if (layer + 1 < layerCount)
        return inflateLayer(layer + 1, bytes);
    return feedDecoded(bytes);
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
        // UTF-16 XML: read by its mark.
        stage = Stage::Xml;
        return feedXml(head);
    }
    if (head.startsWith(Utf8Bom)) {
        head.remove(0, Utf8Bom.size());
        utf8Bom = true;
    }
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
    const QByteArrayView trimmed = withoutByteOrderMark(line.trimmed());
    if (trimmed.isEmpty())
        return true;
    // One byte-order mark is left out above; the decoder keeps any other.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString url = decoder(trimmed);
    if (decoder.hasError())
        return fail(QStringLiteral("line %1 is not UTF-8").arg(lineNumber));
    if (!HttpAddress::isAddress(url))
        return fail(QStringLiteral("line %1 is not an address").arg(lineNumber));
    if (utf8Length(trimmed) > MaxUrlLength)
        return fail(QStringLiteral("line %1 is longer than %2 characters")
                        .arg(lineNumber)
                        .arg(MaxUrlLength));
    return add(urls, trimmed, 0);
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
    const QByteArrayView value = withoutByteOrderMark(line.sliced(colon + 1).trimmed());
    // One byte-order mark is left out above; the decoder keeps any other.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString url = decoder(value);
    if (decoder.hasError())
        return true;
    if (HttpAddress::isAddress(url))
        return utf8Length(value) > MaxUrlLength || add(sitemaps, value, 0);
    // A relative address is relative to robots.txt's own.
    const QByteArray resolved =
        value.isEmpty() ? QByteArray() : httpAddressOf(resolvedReference(documentAddress, value));
    if (resolved.isEmpty() || resolved.size() > MaxUrlLength)
        return true;
    return add(sitemaps, resolved, 0);
}

// XML: UTF-16 is told by its first bytes (a byte-order mark, or "<" as UTF-16LE); everything
// else is in an encoding that keeps ASCII's characters, so that its declaration can be read.
bool SitemapReader::Private::feedXml(QByteArrayView bytes)
{
    if (xmlInput == XmlInput::Undecided) {
        xmlHead.append(bytes);
        if (xmlHead.size() < 2 && !inputEnded)
            return true;
        const QByteArray head = std::exchange(xmlHead, {});
        if (head.startsWith(Utf16LeBom) || head.startsWith(Utf16BeBom) ||
            head.startsWith(QByteArrayView("<\0", 2))) {
            xmlInput = XmlInput::Utf16;
            utf16BigEndian = head.startsWith(Utf16BeBom);
            const bool bom = !head.startsWith('<');
            if (utf8Bom)
                return fail(QStringLiteral("line 1: a UTF-8 byte-order mark before UTF-16"));
            return feedUtf16(QByteArrayView(head).sliced(bom ? 2 : 0));
        }
        xmlInput = XmlInput::Declared;
        return feedDeclared(head);
    }
    return xmlInput == XmlInput::Utf16 ? feedUtf16(bytes) : feedDeclared(bytes);
}

// UTF-16 to UTF-8, strictly: a surrogate without its other half is an error naming its line.
bool SitemapReader::Private::feedUtf16(QByteArrayView bytes)
{
    utf16Out.resize(0);
    utf16Out.reserve(bytes.size() / 2 * 3 + 4);
    const auto put = [this](char32_t c) {
        if (c < 0x80) {
            utf16Out.append(char(c));
        } else if (c < 0x800) {
            utf16Out.append(char(0xC0 | (c >> 6)));
            utf16Out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf16Out.append(char(0xE0 | (c >> 12)));
            utf16Out.append(char(0x80 | ((c >> 6) & 0x3F)));
            utf16Out.append(char(0x80 | (c & 0x3F)));
        } else {
            utf16Out.append(char(0xF0 | (c >> 18)));
            utf16Out.append(char(0x80 | ((c >> 12) & 0x3F)));
            utf16Out.append(char(0x80 | ((c >> 6) & 0x3F)));
            utf16Out.append(char(0x80 | (c & 0x3F)));
        }
    };
    // What came before is read first, as it would have been had the file arrived in pieces.
    const auto refuse = [this](const QString& what) {
        const qint64 at = linesBeforeXml + utf16Lines + 1;
        return feedDeclared(utf16Out) && failAfterWhatCameBefore(at, what);
    };
    const auto loneSurrogate = [&refuse] {
        return refuse(QStringLiteral("not valid UTF-16 (a surrogate without its other half)"));
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (utf16OddByte < 0) {
            utf16OddByte = byte;
            continue;
        }
        const auto first = char16_t(std::exchange(utf16OddByte, -1));
        const char16_t unit =
            utf16BigEndian ? char16_t(first << 8 | byte) : char16_t(byte << 8 | first);
        if (utf16High != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                return loneSurrogate();
            put(0x10000 + ((char32_t(utf16High) - 0xD800) << 10) + (unit - 0xDC00));
            utf16High = 0;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            utf16High = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return loneSurrogate();
        if ((unit == u'\n' && !utf16AfterCr) || unit == u'\r')
            ++utf16Lines;
        utf16AfterCr = unit == u'\r';
        put(unit);
    }
    if (inputEnded && (utf16OddByte >= 0 || utf16High != 0))
        return refuse(QStringLiteral("not valid UTF-16 (the file ends inside a character)"));
    return feedDeclared(utf16Out);
}

// The XML declaration, if there is one, names the encoding; without one it is UTF-8 (or the
// UTF-16 its first bytes showed).
bool SitemapReader::Private::feedDeclared(QByteArrayView bytes)
{
    if (!declarationRead) {
        xmlHead.append(bytes);
        const std::optional<QByteArray> declared = declaredEncoding(xmlHead, inputEnded);
        if (!declared)
            return true;
        declarationRead = true;
        if (!startParser(*declared))
            return false;
        const QByteArray head = std::exchange(xmlHead, {});
        return legacy ? feedLegacy(head) : parse(head);
    }
    return legacy ? feedLegacy(bytes) : parse(bytes);
}

// The parser reads UTF-8, ISO-8859-1 and US-ASCII itself; other encodings are turned into
// UTF-8 first, and the parser is told so (it then disregards the declaration's name). A
// byte-order mark and a declaration that disagree make the file malformed.
bool SitemapReader::Private::startParser(const QByteArray& declared)
{
    const char* encoding = "UTF-8";
    const QByteArray name = declared.toLower();
    const std::optional<QStringConverter::Encoding> known =
        declared.isEmpty() ? std::optional(QStringConverter::Utf8)
                           : QStringConverter::encodingForName(declared.constData());
    const bool utf16Named = known == QStringConverter::Utf16 ||
                            known == QStringConverter::Utf16LE ||
                            known == QStringConverter::Utf16BE;
    if (xmlInput == XmlInput::Utf16) {
        const bool fits =
            declared.isEmpty() || known == QStringConverter::Utf16 ||
            known == (utf16BigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
        if (!fits)
            return fail(QStringLiteral("line 1: the file is in UTF-16, its XML declaration "
                                       "names the encoding \"%1\"")
                            .arg(shortened(QString::fromLatin1(declared))));
    } else if (utf8Bom && known != QStringConverter::Utf8) {
        return fail(QStringLiteral("line 1: the file starts with a UTF-8 byte-order mark, its "
                                   "XML declaration names the encoding \"%1\"")
                        .arg(shortened(QString::fromLatin1(declared))));
    } else if (utf16Named || known == QStringConverter::Utf32 ||
               known == QStringConverter::Utf32LE || known == QStringConverter::Utf32BE) {
        return fail(QStringLiteral("line 1: the XML declaration names the encoding \"%1\", "
                                   "but the file is not in it")
                        .arg(shortened(QString::fromLatin1(declared))));
    } else if (known == QStringConverter::Latin1) {
        encoding = "ISO-8859-1";
    } else if (name == "us-ascii" || name == "ascii") {
        encoding = "US-ASCII";
    } else if (known != QStringConverter::Utf8) {
        // Made in place: a decoder that is moved reports its errors to where it was.
        legacy.emplace(known == QStringConverter::System ? "" : declared.constData());
        if (!legacy->isValid())
            return fail(QStringLiteral("the encoding \"%1\" is not supported")
                            .arg(shortened(QString::fromLatin1(declared))));
        legacyName = legacy->name();
    }

    parserEncoding = encoding;
    parser = XML_ParserCreate(encoding);
    if (!parser)
        return fail(QStringLiteral("cannot start the XML parser"));
    XML_SetUserData(parser, this);
    XML_SetStartDoctypeDeclHandler(parser, &Private::onDoctype);
    XML_SetEntityDeclHandler(parser, &Private::onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, &Private::onSkippedEntity);
    XML_SetElementHandler(parser, &Private::onStart, &Private::onEnd);
    // External entities (the DTD among them) are never read: no handler loads them.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
}

// Text in an encoding the parser does not know, turned into UTF-8 whole lines at a time, so
// that bytes that are not of the encoding are found on their line.
bool SitemapReader::Private::feedLegacy(QByteArrayView bytes)
{
    legacyPending.append(bytes);
    qsizetype end = legacyPending.lastIndexOf('\n') + 1;
    if (inputEnded || (end == 0 && legacyPending.size() >= StepBytes))
        end = legacyPending.size(); // the end, or a long line: decoded as it is
    if (end == 0)
        return true;
    const QByteArrayView part = QByteArrayView(legacyPending).first(end);
    QString decoded = (*legacy)(part);
    // A character cut short at the end shows when something follows it.
    if (legacy->hasError() || (inputEnded && !decodesCleanly(*legacy, "\n"))) {
        // The line where the decoder failed: each line is decoded again on its own. Those
        // before it are read first, as they would have been had the file arrived in pieces.
        QStringDecoder again(legacyName.constData(), QStringDecoder::Flag::Stateless);
        qsizetype from = 0;
        qint64 lineIndex = 0;
        for (;; ++lineIndex) {
            const qsizetype lineEnd = part.indexOf('\n', from);
            const qsizetype next = lineEnd < 0 ? part.size() : lineEnd + 1;
            if (!decodesCleanly(again, part.sliced(from, next - from)) || next == part.size())
                break;
            from = next;
        }
        QStringDecoder before(legacyName.constData(), QStringDecoder::Flag::Stateless);
        const QString good = before(part.first(from));
        return parse(good.toUtf8()) &&
               failAfterWhatCameBefore(linesBeforeXml + legacyLines + 1 + lineIndex,
                                       QStringLiteral("bytes that are not valid %1")
                                           .arg(QString::fromLatin1(legacyName)));
    }
    legacyLines += part.count('\n');
    legacyPending.remove(0, end);
    const QByteArray utf8 = decoded.toUtf8();
    decoded.clear();
    return parse(utf8);
}

// Bytes for the parser, in steps: its buffer stays small whatever addData() is given.
bool SitemapReader::Private::parse(QByteArrayView bytes)
{
    if (deferredError.waiting) {
        const qsizetype more = deferredError.wanted - deferredError.input.size();
        deferredError.input.append(bytes.first(std::min(bytes.size(), more)));
        if (deferredError.input.size() < deferredError.wanted)
            return true;
        return describeError(deferredError.code, deferredError.line, deferredError.input);
    }
    while (!bytes.isEmpty()) {
        const qsizetype take = std::min(bytes.size(), StepBytes);
        if (XML_Parse(parser, bytes.data(), int(take), XML_FALSE) != XML_STATUS_OK)
            return parserError();
        bytes = bytes.sliced(take);
    }
    return !failed;
}

// Input that is not of its encoding, found after what came before it was read: an error that
// showed in that comes first.
bool SitemapReader::Private::failAfterWhatCameBefore(qint64 line, const QString& what)
{
    if (deferredError.waiting)
        return describeError(deferredError.code, deferredError.line, deferredError.input);
    return xmlFail(line, what);
}

bool SitemapReader::Private::endXml()
{
    if (xmlInput == XmlInput::Undecided && !feedXml({}))
        return false;
    if (xmlInput == XmlInput::Utf16 && !feedUtf16({}))
        return false;
    if (!declarationRead && !feedDeclared({}))
        return false;
    if (legacy && !legacyPending.isEmpty() && !feedLegacy({}))
        return false;
    if (deferredError.waiting)
        return describeError(deferredError.code, deferredError.line, deferredError.input);
    if (XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        return parserError();
    return !failed;
}

// The bytes of the parser's input from where it stopped, as far as it still holds them.
QByteArrayView SitemapReader::Private::parserInputAtError() const
{
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser, &offset, &size);
    if (!context || offset < 0 || offset > size)
        return {};
    return QByteArrayView(context + offset, size - offset);
}

// What the parser found wrong, said in words and with its line.
bool SitemapReader::Private::parserError()
{
    if (failed)
        return false; // a handler stopped it, and said why
    const XML_Error code = XML_GetErrorCode(parser);
    const qint64 at = parserLine();
    const QByteArrayView input = parserInputAtError();
    const qsizetype wanted = code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT || code == XML_ERROR_SYNTAX
                                 ? ErrorContextBytes
                             : code == XML_ERROR_INVALID_TOKEN ? 4 // a character of UTF-8
                                                               : 0;
    if (!inputEnded && input.size() < wanted) {
        deferredError = {true, code, at, input.toByteArray(), wanted};
        return true;
    }
    return describeError(code, at, input);
}

// `input` is what the parser was given from where it found the error on.
bool SitemapReader::Private::describeError(XML_Error code, qint64 at, QByteArrayView input)
{
    const auto nameAfter = [&input](qsizetype from) {
        qsizetype end = from;
        while (end < input.size() && end - from < 100 && !isXmlSpace(input[end]) &&
               input[end] != '>' && input[end] != '/' && input[end] != ';')
            ++end;
        return QString::fromUtf8(input.sliced(from, end - from));
    };
    const bool atEnd =
        inputEnded && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                       code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION);
    // Outside the root element the parser says where a name that turns out malformed starts,
    // or where it turns out so, or that the file ends, depending on how the bytes arrived: the
    // same words for each.
    if (depth == 0) {
        const bool doctype = code != XML_ERROR_INVALID_TOKEN && input.startsWith("<!DOCTYPE");
        if (doctype)
            return xmlFail(at, QStringLiteral("a document type declaration belongs once before "
                                              "the root element"));
        const bool markup = input.startsWith('<');
        if (rootSeen) {
            if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT && markup && input.size() > 1 &&
                input[1] != '!' && input[1] != '?')
                return xmlFail(at, QStringLiteral("a second root element <%1>").arg(nameAfter(1)));
            if (atEnd && markup)
                return xmlFail(at, QStringLiteral("the file ends inside markup after the root "
                                                  "element"));
            return xmlFail(at, QStringLiteral("text after the root element"));
        }
        if (atEnd && (markup || input.isEmpty()))
            return xmlFail(at, QStringLiteral("the file has no root element"));
        if (atEnd || code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT || code == XML_ERROR_SYNTAX ||
            code == XML_ERROR_INVALID_TOKEN)
            return xmlFail(at, QString::fromUtf8(XML_ErrorString(XML_ERROR_INVALID_TOKEN)));
    }
    switch (code) {
    case XML_ERROR_NO_ELEMENTS:
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
        if (atEnd)
            return xmlFail(at, QStringLiteral("the file ends inside an element"));
        break;
    case XML_ERROR_UNDEFINED_ENTITY:
        if (input.startsWith('&'))
            return xmlFail(at, QStringLiteral("an undefined entity &%1;").arg(nameAfter(1)));
        break;
    case XML_ERROR_INVALID_TOKEN:
        if (!input.isEmpty() && static_cast<unsigned char>(input[0]) < 0x20 &&
            !isXmlSpace(input[0]))
            return xmlFail(at, QStringLiteral("a control character (U+%1), which XML does not "
                                              "allow")
                                   .arg(codePointText(char32_t(input[0]))));
        if (!input.isEmpty() && static_cast<unsigned char>(input[0]) >= 0x80) {
            if (parserEncoding == "US-ASCII")
                return xmlFail(at, QStringLiteral("bytes that are not valid US-ASCII"));
            const char32_t c = utf8CharacterAt(input);
            if (c == NoCharacter)
                return xmlFail(at, QStringLiteral("bytes that are not valid UTF-8"));
            if (c == 0xFFFE || c == 0xFFFF)
                return xmlFail(
                    at,
                    QStringLiteral("a character XML does not allow (U+%1)").arg(codePointText(c)));
        }
        break;
    default:
        break;
    }
    return xmlFail(at, QString::fromUtf8(XML_ErrorString(code)));
}

qint64 SitemapReader::Private::parserLine() const
{
    return linesBeforeXml + qint64(XML_GetCurrentLineNumber(parser));
}

void XMLCALL SitemapReader::Private::onDoctype(void* self, const XML_Char* name,
                                               const XML_Char* systemId, const XML_Char*,
                                               int hasInternalSubset)
{
    auto* d = static_cast<Private*>(self);
    if (d->failed)
        return;
    // An HTML page says so here, before anything in it that XML would refuse.
    if (qstricmp(name, "html") == 0) {
        d->fail(QStringLiteral("not a sitemap: the root element is <html>"));
        return;
    }
    // A DTD may be named, and is never read; one with declarations of its own is refused: no
    // entity declarations, no expansion games.
    if (hasInternalSubset) {
        d->fail(QStringLiteral("line %1: a document type declaration (<!DOCTYPE %2>) is not "
                               "allowed with an internal subset ([...])")
                    .arg(d->parserLine())
                    .arg(shortened(QString::fromUtf8(name))));
        return;
    }
    d->externalDtd = systemId != nullptr;
}

void XMLCALL SitemapReader::Private::onEntityDeclaration(void* self, const XML_Char*, int,
                                                         const XML_Char*, int, const XML_Char*,
                                                         const XML_Char*, const XML_Char*,
                                                         const XML_Char*)
{
    // Never reached: a DTD with declarations is refused at its start.
    auto* d = static_cast<Private*>(self);
    d->xmlFail(d->parserLine(), QStringLiteral("an entity declaration"));
}

// An entity that a DTD not read may declare: its text is not known, so nothing is read in its
// place.
void XMLCALL SitemapReader::Private::onSkippedEntity(void* self, const XML_Char* name, int)
{
    auto* d = static_cast<Private*>(self);
    d->xmlFail(d->parserLine(),
               QStringLiteral("an undefined entity &%1;").arg(QString::fromUtf8(name)));
}

void XMLCALL SitemapReader::Private::onStart(void* self, const XML_Char* name,
                                             const XML_Char** attributes)
{
    auto* d = static_cast<Private*>(self);
    if (!d->failed)
        d->startElement(name, attributes);
}

void XMLCALL SitemapReader::Private::onEnd(void* self, const XML_Char*)
{
    auto* d = static_cast<Private*>(self);
    if (!d->failed)
        d->endElement();
}

void XMLCALL SitemapReader::Private::onText(void* self, const XML_Char* text, int length)
{
    static_cast<Private*>(self)->appendText(text, length);
}

void SitemapReader::Private::startElement(const char* name, const char** attributes)
{
    if (++depth > MaxDepth) {
        xmlFail(parserLine(), QStringLiteral("elements nested more than %1 deep").arg(MaxDepth));
        return;
    }
    const bool hasAttributes = attributes[0] != nullptr;
    if (hasAttributes) {
        if (externalDtd && !checkEntityReferences())
            return;
        declareNamespaces(attributes);
    }
    if (depth == 1) {
        startRoot(name);
        if (failed)
            return;
    }
    if (hasAttributes && kind == Kind::Feed) {
        for (const char** attribute = attributes; *attribute; attribute += 2) {
            if (std::strcmp(attribute[0], "xml:base") == 0) {
                // Each base is resolved against the one above it (RFC 4287 section 1.2).
                bases.push_back(
                    {depth, resolvedReference(currentBase(), trimmedXml(attribute[1]))});
                break;
            }
        }
    }
    if (depth == 1 || field != Field::None)
        return; // markup inside a field: only its text counts
    if (entry.depth == 0) {
        if (rss && depth == 2) {
            if (channelDepth == 0 && isOwn(name, "channel"))
                channelDepth = depth;
        } else if (depth == (rss ? 3 : 2) && (!rss || channelDepth != 0) &&
                   isOwn(name, entryName)) {
            startEntry();
        }
        return;
    }
    if (depth == entry.depth + 1)
        startField(name, attributes);
}

void SitemapReader::Private::endElement()
{
    if (field != Field::None && depth == fieldDepth) {
        if (!endField())
            return;
    } else if (depth == entry.depth) {
        if (!endEntry())
            return;
    } else if (depth == channelDepth) {
        channelDepth = 0;
    }
    // What the element gave ends with it.
    if (!bases.empty() && bases.back().elementDepth == depth)
        bases.pop_back();
    while (!namespaces.empty() && namespaces.back().elementDepth == depth)
        namespaces.pop_back();
    --depth;
}

// The root element tells what the file is.
bool SitemapReader::Private::startRoot(const char* name)
{
    rootSeen = true;
    const char* colon = std::strchr(name, ':');
    const std::string_view prefix =
        colon ? std::string_view(name, std::size_t(colon - name)) : std::string_view();
    const std::string_view local = colon ? std::string_view(colon + 1) : std::string_view(name);
    rootNamespace = namespaceOf(prefix);
    if (local == "urlset" && isSitemapNamespace(rootNamespace)) {
        kind = Kind::UrlSet;
        entryName = "url";
    } else if (local == "sitemapindex" && isSitemapNamespace(rootNamespace)) {
        kind = Kind::SitemapIndex;
        entryName = "sitemap";
    } else if (local == "rss") {
        kind = Kind::Feed;
        entryName = "item";
        rss = true;
    } else if (local == "feed") {
        kind = Kind::Feed;
        entryName = "entry";
        atom = true;
    } else {
        return fail(QStringLiteral("not a sitemap: the root element is <%1>")
                        .arg(shortened(QString::fromUtf8(name))));
    }
    return true;
}

// A DTD that is not read may declare entities; the parser passes over their references in
// attribute values without a word, which would change an address. The start tag as written is
// looked at instead: only the predefined entities and character references are known.
bool SitemapReader::Private::checkEntityReferences()
{
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser);
    if (!context || offset < 0 || count < 0 || offset + count > size)
        return xmlFail(parserLine(),
                       QStringLiteral("a start tag too long to be checked for entities"));
    const QByteArrayView tag(context + offset, count);
    for (qsizetype at = tag.indexOf('&'); at >= 0; at = tag.indexOf('&', at + 1)) {
        const qsizetype end = tag.indexOf(';', at);
        const QByteArrayView name = tag.sliced(at + 1, std::max<qsizetype>(end - at - 1, 0));
        if (name.startsWith('#') || name == "amp" || name == "lt" || name == "gt" ||
            name == "apos" || name == "quot")
            continue;
        return xmlFail(
            parserLine(),
            QStringLiteral("an undefined entity &%1;").arg(shortened(QString::fromUtf8(name))));
    }
    return true;
}

// The namespaces an element declares, in scope until it ends.
void SitemapReader::Private::declareNamespaces(const char** attributes)
{
    for (const char** attribute = attributes; *attribute; attribute += 2) {
        const char* const name = attribute[0];
        if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':'))
            continue;
        namespaces.push_back({depth, name[5] == ':' ? std::string(name + 6) : std::string(),
                              std::string(attribute[1])});
    }
}

// The namespace a prefix (empty: none) is bound to where the parser is; a prefix that is
// declared nowhere belongs to no namespace.
std::string_view SitemapReader::Private::namespaceOf(std::string_view prefix) const
{
    for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it)
        if (it->prefix == prefix)
            return it->uri;
    return {};
}

// Whether an element's name (local, or prefix:local) is `local` in the root's namespace.
bool SitemapReader::Private::isOwn(const char* name, std::string_view local) const
{
    return isIn(name, rootNamespace, local);
}

// Whether an element's name (local, or prefix:local) is `local` in the namespace `ns`.
bool SitemapReader::Private::isIn(const char* name, std::string_view ns,
                                  std::string_view local) const
{
    const std::string_view qualified(name);
    const std::size_t colon = qualified.find(':');
    if (colon == std::string_view::npos)
        return qualified == local && namespaceOf({}) == ns;
    return qualified.substr(colon + 1) == local && namespaceOf(qualified.substr(0, colon)) == ns;
}

void SitemapReader::Private::startEntry()
{
    entry.depth = depth;
    entry.url.clear();
    entry.hasUrl = false;
    entry.urlTooLong = false;
    entry.urlLine = 0;
    std::fill(std::begin(entry.dates), std::end(entry.dates), 0);
}

bool SitemapReader::Private::endEntry()
{
    entry.depth = 0;
    if (!entry.hasUrl)
        return true;
    if (kind == Kind::Feed && (entry.urlTooLong || utf8Length(entry.url) > MaxUrlLength))
        return fail(QStringLiteral("line %1: a feed link is longer than %2 characters")
                        .arg(entry.urlLine)
                        .arg(MaxUrlLength));
    const qint64* const dates = entry.dates;
    const qint64 date = dates[0] ? dates[0] : dates[1] ? dates[1] : dates[2];
    return add(kind == Kind::SitemapIndex ? sitemaps : urls, entry.url, date);
}

// A child of an entry: a field whose text is gathered, or an Atom link, read from its
// attributes.
void SitemapReader::Private::startField(const char* name, const char** attributes)
{
    Field wanted = Field::None;
    if (kind != Kind::Feed) {
        if (!entry.hasUrl && isOwn(name, "loc"))
            wanted = Field::Loc;
        else if (isOwn(name, "lastmod"))
            wanted = Field::LastMod;
    } else if (atom) {
        if (isOwn(name, "link")) {
            if (!entry.hasUrl)
                takeAtomLink(attributes);
        } else if (isOwn(name, "updated")) {
            wanted = Field::Updated;
        } else if (isOwn(name, "published")) {
            wanted = Field::Published;
        }
    } else {
        if (isOwn(name, "link")) {
            if (!entry.hasUrl)
                wanted = Field::RssLink;
        } else if (isOwn(name, "pubDate")) {
            wanted = Field::PubDate;
        } else if (isIn(name, DublinCoreNs, "date")) {
            wanted = Field::DcDate;
        } else if (isIn(name, AtomNs, "updated")) {
            wanted = Field::RssUpdated;
        }
    }
    if (wanted == Field::None)
        return;
    field = wanted;
    fieldDepth = depth;
    fieldLine = parserLine();
    textLimit = wanted == Field::Loc || wanted == Field::RssLink ? MaxAddressBytes : MaxDateLength;
    text.clear();
    textOverflow = false;
    XML_SetCharacterDataHandler(parser, &Private::onText);
}

bool SitemapReader::Private::endField()
{
    const Field ended = std::exchange(field, Field::None);
    XML_SetCharacterDataHandler(parser, nullptr);
    while (!text.empty() && isXmlSpace(text.back()))
        text.pop_back();
    const QByteArrayView value(text.data(), qsizetype(text.size()));
    switch (ended) {
    case Field::Loc: {
        if (value.isEmpty())
            return true;
        if (!HttpAddress::isAddress(value))
            return fail(QStringLiteral("line %1: <loc> is not an absolute http or https "
                                       "address: \"%2\"")
                            .arg(fieldLine)
                            .arg(shortened(QString::fromUtf8(value))));
        if (textOverflow || utf8Length(value) > MaxUrlLength)
            return fail(QStringLiteral("line %1: <loc> is longer than %2 characters")
                            .arg(fieldLine)
                            .arg(MaxUrlLength));
        entry.url.swap(text);
        entry.hasUrl = true;
        return true;
    }
    case Field::RssLink: {
        // Feeds link to other sites' pages and to files too: a link that is not an http
        // address is passed over.
        if (textOverflow) {
            // Too long for an address, too long to be resolved.
            entry.hasUrl = entry.urlTooLong = HttpAddress::schemeLength(value) > 0;
            entry.urlLine = fieldLine;
            return true;
        }
        if (HttpAddress::isAddress(value)) {
            entry.url.swap(text);
        } else {
            const QByteArray resolved = resolvedLink(value);
            if (resolved.isEmpty())
                return true;
            entry.url.assign(resolved.constData(), std::size_t(resolved.size()));
        }
        entry.hasUrl = true;
        entry.urlLine = fieldLine;
        return true;
    }
    case Field::LastMod:
    case Field::Updated:
    case Field::PubDate:
        entry.dates[0] = fieldDate(ended == Field::PubDate ? parseFeedDate : parseW3cDate);
        return true;
    case Field::Published:
    case Field::DcDate:
        entry.dates[1] = fieldDate(parseW3cDate);
        return true;
    case Field::RssUpdated:
        entry.dates[2] = fieldDate(parseW3cDate);
        return true;
    case Field::None:
        break;
    }
    return true;
}

// RFC 4287 section 4.2.7: the link that names the entry's page is its alternate one, with no
// rel or rel="alternate"; the first that names an http address is taken.
void SitemapReader::Private::takeAtomLink(const char** attributes)
{
    QByteArrayView href, rel;
    bool hasHref = false;
    for (const char** attribute = attributes; *attribute; attribute += 2) {
        if (std::strcmp(attribute[0], "href") == 0) {
            href = trimmedXml(attribute[1]);
            hasHref = true;
        } else if (std::strcmp(attribute[0], "rel") == 0) {
            rel = trimmedXml(attribute[1]);
        }
    }
    const bool alternate =
        rel.isEmpty() || rel == "alternate" ||
        (rel.startsWith(IanaRelations) && rel.sliced(IanaRelations.size()) == "alternate");
    if (!alternate || !hasHref)
        return;
    if (HttpAddress::isAddress(href)) {
        entry.url.assign(href.data(), std::size_t(href.size()));
    } else {
        const QByteArray resolved = resolvedLink(href);
        if (resolved.isEmpty())
            return;
        entry.url.assign(resolved.constData(), std::size_t(resolved.size()));
    }
    entry.hasUrl = true;
    entry.urlLine = parserLine();
}

// A feed link that is not an absolute http or https address, resolved against the base in
// effect where it is: the address it names, or an empty text when it names none.
QByteArray SitemapReader::Private::resolvedLink(QByteArrayView reference)
{
    if (reference.isEmpty())
        return {};
    return httpAddressOf(resolvedReference(currentBase(), reference));
}

// The base URI in effect where the parser is (XML Base, as RFC 4287 section 1.2 asks): the
// document's address, changed by the xml:base of each element from the root down, each
// resolved against the base above it.
QUrl SitemapReader::Private::currentBase() const
{
    return bases.empty() ? documentAddress : bases.back().base;
}

// A field's text, markup inside it left out; leading white space is not kept, and of a text
// longer than the field may be only the start is, and whether more than white space follows.
void SitemapReader::Private::appendText(const char* data, qsizetype length)
{
    QByteArrayView piece(data, length);
    if (text.empty()) {
        while (!piece.isEmpty() && isXmlSpace(piece.front()))
            piece = piece.sliced(1);
    }
    const qsizetype room = textLimit - qsizetype(text.size());
    if (piece.size() <= room) {
        text.append(piece.data(), std::size_t(piece.size()));
        return;
    }
    text.append(piece.data(), std::size_t(room));
    const QByteArrayView rest = piece.sliced(room);
    if (!std::all_of(rest.begin(), rest.end(), isXmlSpace))
        textOverflow = true;
}

qint64 SitemapReader::Private::fieldDate(qint64 (*parseDate)(QByteArrayView)) const
{
    if (textOverflow)
        return 0;
    return parseDate(QByteArrayView(text.data(), qsizetype(text.size())));
}

bool SitemapReader::Private::add(std::vector<Entry>& entries, QByteArrayView utf8Url,
                                 qint64 lastModified)
{
    const bool pages = &entries == &urls;
    if (qsizetype(entries.size()) >= (pages ? MaxUrls : MaxSitemapsPerIndex))
        return fail(pages ? QStringLiteral("more than %1 URLs").arg(MaxUrls)
                          : QStringLiteral("more than %1 sitemaps").arg(MaxSitemapsPerIndex));
    entries.push_back({texts.keep(utf8Url), lastModified});
    return true;
}

bool SitemapReader::Private::finish()
{
    inputEnded = true;
    if (!rawDecided && !feedRaw({}))
        return false;
    if (layerCount > 0 && !innerDecided && !afterLayer(0, {}))
        return false;
    for (int layer = 0; layer < layerCount; ++layer)
        if (layers[std::size_t(layer)].truncated())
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
        return endXml();
    }
    return true;
}

SitemapReader::SitemapReader(Hint hint) : d(std::make_unique<Private>(hint)) {}

SitemapReader::~SitemapReader() = default;

void SitemapReader::expectSize(qint64 bytes)
{
    // An entry takes a hundred bytes of a file at least, mostly more.
    const auto entries = std::size_t(std::clamp<qint64>(bytes / 100, 0, MaxUrls));
    d->urls.reserve(entries);
}

void SitemapReader::setDocumentAddress(const QUrl& address)
{
    d->documentAddress = address;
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
