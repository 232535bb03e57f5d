#include "push/sources/SitemapReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool startsWithIgnoringCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() &&
           text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

bool entryIsSound(const SitemapReader::Entry& entry, bool xml)
{
    const QByteArrayView url = entry.url;
    qsizetype schemeLength = 0;
    if (startsWithIgnoringCase(url, "http://"))
        schemeLength = 7;
    else if (startsWithIgnoringCase(url, "https://"))
        schemeLength = 8;
    if (schemeLength == 0 || url.size() <= schemeLength || url.endsWith(' '))
        return false; // an address with a host, trimmed
    // Nothing that would break a line of a URL list.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(url);
    if (decoder.hasError())
        return false;
    // The limit is in characters (code points), as the reader counts them.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() > SitemapReader::MaxUrlLength)
        return false;
    // XML has no U+FFFE or U+FFFF, whether written or referred to.
    return !xml || std::none_of(characters.begin(), characters.end(),
                                [](uint c) { return c == 0xFFFE || c == 0xFFFF; });
}

bool sameEntries(const std::vector<SitemapReader::Entry>& a,
                 const std::vector<SitemapReader::Entry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.url == y.url && x.lastModified == y.lastModified;
    });
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

// Sitemaps, sitemap indexes, feeds, robots.txt and plain-text lists as a server sends them,
// gzip-compressed or not. The first byte picks what the caller expects (its low two bits: 0 and
// 3 Xml, 1 Robots, 2 PlainText) and how the rest arrives (its high six bits plus one: chunks of
// 1 to 64 bytes). The file comes from an address with a path, a query and a fragment, against
// which relative links are resolved.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Kind = SitemapReader::Kind;
    if (size == 0)
        return 0;
    static const QUrl Address(QStringLiteral("https://www.example.com/a/b/feed.xml?page=2#top"));
    static constexpr SitemapReader::Hint Hints[] = {
        SitemapReader::Hint::Xml, SitemapReader::Hint::Robots, SitemapReader::Hint::PlainText,
        SitemapReader::Hint::Xml};
    const SitemapReader::Hint hint = Hints[data[0] & 3];
    const qsizetype chunk = (data[0] >> 2) + 1;
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    SitemapReader reader(hint);
    reader.setDocumentAddress(Address);
    bool ok = true;
    for (qsizetype pos = 0; pos < input.size() && ok; pos += chunk) {
        ok = reader.addData(input.sliced(pos, std::min(chunk, input.size() - pos)));
        if (!ok) {
            check(!reader.errorText().isEmpty());
            check(!reader.addData("<")); // once failed, it stays so
        }
    }
    if (ok) {
        ok = reader.finish();
        check(ok == reader.errorText().isEmpty());
    }
    check(reader.finish() == ok); // and says so again

    const Kind kind = reader.kind();
    const auto& urls = reader.urls();
    const auto& sitemaps = reader.sitemaps();
    if (hint == SitemapReader::Hint::Robots)
        check(kind == Kind::Robots && urls.empty());
    else if (hint == SitemapReader::Hint::PlainText)
        check(kind == Kind::PlainText && sitemaps.empty());
    else
        check(kind != Kind::Robots);
    if (!urls.empty())
        check(kind == Kind::UrlSet || kind == Kind::Feed || kind == Kind::PlainText);
    if (!sitemaps.empty())
        check(kind == Kind::SitemapIndex || kind == Kind::Robots);
    check(qsizetype(urls.size()) <= SitemapReader::MaxUrls);
    check(qsizetype(sitemaps.size()) <= SitemapReader::MaxSitemapsPerIndex);
    const bool xml = kind == Kind::UrlSet || kind == Kind::SitemapIndex || kind == Kind::Feed;
    const auto sound = [xml](const SitemapReader::Entry& entry) {
        return entryIsSound(entry, xml);
    };
    check(std::all_of(urls.begin(), urls.end(), sound));
    check(std::all_of(sitemaps.begin(), sitemaps.end(), sound));
    if (ok) {
        check(kind != Kind::Unknown);
        check(kind != Kind::PlainText || !urls.empty()); // an empty list is an error
    }

    // Where the input is split changes nothing: the same bytes in one piece read the same.
    SitemapReader whole(hint);
    whole.setDocumentAddress(Address);
    const bool wholeOk = whole.addData(input) && whole.finish();
    check(wholeOk == ok);
    // What a failed read found before it failed depends on where the failure showed.
    if (ok) {
        check(whole.kind() == kind);
        check(sameEntries(whole.urls(), urls));
        check(sameEntries(whole.sitemaps(), sitemaps));
    }
    return 0;
}
