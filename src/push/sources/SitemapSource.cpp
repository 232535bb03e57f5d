#include "push/sources/SitemapSource.h"

#include "core/HttpAddress.h"
#include "core/QuilloryError.h"
#include "push/sources/SitemapReader.h"
#include "push/sources/UrlHash.h"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <utility>

namespace {

SitemapReader::Hint hintFor(const QUrl& address)
{
    return address.path().endsWith(QStringLiteral("/robots.txt"), Qt::CaseInsensitive)
               ? SitemapReader::Hint::Robots
               : SitemapReader::Hint::Xml;
}

// Where a fetched file is named in messages: its address without user name or password.
QString shown(const QUrl& address)
{
    return address.toDisplayString(QUrl::RemoveUserInfo);
}

// Room for `size` elements; an index's sitemaps, taken one after another, make it grow by
// doubling, never by a sitemap's worth at a time.
template <typename Container> void makeRoom(Container& container, std::size_t size)
{
    const auto capacity = std::size_t(container.capacity());
    if (size > capacity)
        container.reserve(std::max(size, 2 * capacity));
}

} // namespace

QString SitemapSource::shownName(const QString& listName)
{
    return isSource(listName)
               ? QUrl(listName).toDisplayString(QUrl::RemoveUserInfo | QUrl::PrettyDecoded)
               : listName;
}

bool SitemapSource::isSource(const QString& listName)
{
    return HttpAddress::hasScheme(listName) ||
           listName.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ||
           listName.endsWith(QStringLiteral(".xml.gz"), Qt::CaseInsensitive);
}

SitemapSource::SitemapSource(const QString& appDir, HttpSettings settings, QObject* parent)
    : QObject(parent), m_appDir(appDir), m_settings(std::move(settings))
{
    // The protocol's limits are the reader's; the transfer only has to let that much through.
    // gzip sent as a content coding is inflated by the reader, as a .gz file is: every member
    // of it, counted as it inflates.
    m_settings.maxBodyBytes = SitemapReader::MaxDecodedBytes + 1;
    m_settings.acceptEncoding = QByteArrayLiteral("gzip");
    m_settings.decodeContent = false;
    m_settings.maxRedirects = MaxRedirects;
    m_settings.contentType.clear();
    // Large files take their time, but no file keeps a run for ever.
    m_settings.totalTimeoutMs = std::max(m_settings.totalTimeoutMs, MinFetchLimitMs);
}

SitemapSource::~SitemapSource() = default;

void SitemapSource::clear()
{
    m_client.reset(); // a fetch still out is dropped without its signal
    m_reader.reset();
    m_pending.clear();
    m_visited.clear();
    m_text.clear();
    m_lines.clear();
    m_hashes.clear();
    m_lastModified.clear();
    m_index.clear();
}

void SitemapSource::abort()
{
    ++m_readNumber;
    m_reading = false;
    clear();
}

void SitemapSource::start(const QString& listName)
{
    abort();
    m_reading = true;
    const int read = ++m_readNumber; // a read abandoned meanwhile is not gone on with
    if (HttpAddress::hasScheme(listName)) {
        m_pending.push_back({QUrl(listName), Parent::None, 1});
        QMetaObject::invokeMethod(
            this,
            [this, read] {
                if (read == m_readNumber)
                    readNext();
            },
            Qt::QueuedConnection);
        return;
    }
    // A local file is read at once, but reported like a fetch: from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, read, path = m_appDir + listName] {
            if (read != m_readNumber || !m_reading)
                return;
            try {
                readLocalFile(path);
            } catch (const QuilloryError& error) {
                fail(error.message());
                return;
            }
            readNext();
        },
        Qt::QueuedConnection);
}

SitemapSource::Urls SitemapSource::takeResult()
{
    Urls urls{UrlList::fromUtf8Lines(std::exchange(m_text, {}), std::exchange(m_lines, {})),
              std::exchange(m_lastModified, {}), std::exchange(m_hashes, {})};
    m_index.clear();
    return urls;
}

void SitemapSource::fail(const QString& reason)
{
    abort();
    emit failed(reason);
}

// The next file still to be fetched, or the end of the source.
void SitemapSource::readNext()
{
    if (!m_reading)
        return;
    while (!m_pending.empty()) {
        const Pending next = m_pending.front();
        m_pending.pop_front();
        const QUrl& address = next.address;
        if (!address.isValid() || !HttpAddress::hasScheme(address.toString())) {
            fail(QStringLiteral("%1: not an http or https address").arg(shown(address)));
            return;
        }
        if (next.level > MaxLevels) {
            fail(QStringLiteral("%1: sitemaps nested more than %2 levels deep")
                     .arg(shown(address))
                     .arg(MaxLevels));
            return;
        }
        const QString key = address.toString(QUrl::RemoveFragment);
        const auto visited = m_visited.constFind(key);
        if (visited != m_visited.constEnd()) {
            // Named twice: read once, but it must belong where it is named again as well.
            try {
                checkPlace(*visited, shown(address), next.parent);
            } catch (const QuilloryError& error) {
                fail(error.message());
                return;
            }
            continue;
        }
        m_visited.insert(key, SitemapReader::Kind::Unknown);
        m_currentKey = key;
        fetch(next);
        return;
    }
    m_reading = false;
    m_visited.clear();
#if defined(__GLIBC__)
    // The readers' memory is free again, but the C library keeps freed memory for the process's
    // next allocations: a window or a service that loaded a sitemap once would hold its size
    // for good. It goes back to the system now.
    malloc_trim(0);
#endif
    emit finished();
}

void SitemapSource::readLocalFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QuilloryError::cannotOpenFile(path, file.errorString());
    SitemapReader reader(SitemapReader::Hint::Xml);
    reader.expectSize(file.size());
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw QuilloryError::cannotOpenFile(path, file.errorString());
        if (got == 0)
            break;
        if (!reader.addData(QByteArrayView(chunk.constData(), got)))
            break;
    }
    if (!reader.finish())
        throw QuilloryError(QStringLiteral("%1: %2").arg(path, reader.errorText()));
    take(reader, path, Parent::None, 1);
}

// Fetches the file into a reader as it arrives; onFetched() goes on when it has all come.
void SitemapSource::fetch(const Pending& pending)
{
    m_current = pending;
    m_reader = std::make_unique<SitemapReader>(hintFor(pending.address));
    m_readerRefused = false;
    m_client = std::make_unique<HttpClient>(m_settings);
    m_client->setBodySink([this, addressKnown = false](QByteArrayView bytes) mutable {
        // Relative links resolve against where the file was read from, after redirects; a
        // user name or password in that address is never passed on to the links.
        if (!std::exchange(addressKnown, true))
            m_reader->setDocumentAddress(
                m_client->effectiveUrl().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment));
        m_readerRefused = !m_reader->addData(bytes);
        return !m_readerRefused;
    });
    connect(m_client.get(), &HttpClient::finished, this, &SitemapSource::onFetched);
    m_client->Get(pending.address);
}

void SitemapSource::onFetched(const HttpResult& result)
{
    m_client.release()->deleteLater(); // its signal brought us here
    const std::unique_ptr<SitemapReader> reader = std::move(m_reader);
    const QString where = shown(m_current.address);
    if (m_readerRefused || (result.ok && !reader->finish())) {
        fail(QStringLiteral("%1: %2").arg(where, reader->errorText()));
        return;
    }
    if (!result.ok) {
        fail(QStringLiteral("%1: %2").arg(where, result.errorText));
        return;
    }
    try {
        take(*reader, where, m_current.parent, m_current.level);
    } catch (const QuilloryError& error) {
        fail(error.message());
        return;
    }
    m_visited[m_currentKey] = reader->kind();
    readNext();
}

// Whether a file of this kind may be where it is named: a robots.txt only as the source
// itself, a sitemap index not inside another.
void SitemapSource::checkPlace(SitemapReader::Kind kind, const QString& where, Parent parent)
{
    if (kind == SitemapReader::Kind::Robots && parent != Parent::None)
        throw QuilloryError(QStringLiteral("%1: a robots.txt is no sitemap").arg(where));
    if (kind == SitemapReader::Kind::SitemapIndex && parent == Parent::Index)
        throw QuilloryError(
            QStringLiteral("%1: a sitemap index inside a sitemap index").arg(where));
}

void SitemapSource::take(const SitemapReader& reader, const QString& where, Parent parent,
                         int level)
{
    checkPlace(reader.kind(), where, parent);
    switch (reader.kind()) {
    case SitemapReader::Kind::Robots:
        // A daily run would push nothing for ever without anyone noticing.
        if (reader.sitemaps().empty())
            throw QuilloryError(
                QStringLiteral("%1: names no sitemap (no usable Sitemap: line)").arg(where));
        queueSitemaps(reader, Parent::Robots, level + 1);
        return;
    case SitemapReader::Kind::SitemapIndex:
        if (reader.sitemaps().empty())
            throw QuilloryError(
                QStringLiteral("%1: the sitemap index names no sitemap").arg(where));
        // One after another, never at once: a site's server is not to be flooded.
        queueSitemaps(reader, Parent::Index, level + 1);
        return;
    default:
        break;
    }
    takeUrls(reader, where);
}

// The sitemaps a file names are read next, before anything queued after that file.
void SitemapSource::queueSitemaps(const SitemapReader& reader, Parent parent, int level)
{
    const std::vector<SitemapReader::Entry>& sitemaps = reader.sitemaps();
    for (auto it = sitemaps.rbegin(); it != sitemaps.rend(); ++it)
        m_pending.push_front({QUrl(QString::fromUtf8(it->url)), parent, level});
}

void SitemapSource::takeUrls(const SitemapReader& reader, const QString& where)
{
    const std::vector<SitemapReader::Entry>& entries = reader.urls();
    const std::size_t lines = m_lines.size() + entries.size();
    m_index.reserve(lines);
    makeRoom(m_lines, lines);
    makeRoom(m_hashes, lines);
    makeRoom(m_lastModified, lines);
    std::size_t textBytes = std::size_t(m_text.size());
    for (const SitemapReader::Entry& entry : entries)
        textBytes += std::size_t(entry.url.size()) + 1;
    makeRoom(m_text, textBytes);
    for (const SitemapReader::Entry& entry : entries)
        takeUrl(entry.url, urlHash(entry.url), entry.lastModified, where);
}

void SitemapSource::takeUrl(QByteArrayView url, std::uint64_t hash, qint64 lastModified,
                            const QString& where)
{
    // A line break inside an address would make two lines of the list.
    if (url.contains('\n') || url.contains('\r'))
        return;
    const auto [first, last] = m_index.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const UrlList::Line& at = m_lines[it->second];
        if (QByteArrayView(m_text).sliced(at.begin, at.end - at.begin) == url) {
            qint64& latest = m_lastModified[it->second];
            latest = std::max(latest, lastModified);
            return;
        }
    }
    if (qsizetype(m_lines.size()) >= MaxUrls)
        throw QuilloryError(QStringLiteral("%1: more than %2 URLs in all").arg(where).arg(MaxUrls));
    m_index.emplace(hash, m_lines.size());
    if (!m_text.isEmpty())
        m_text += '\n';
    const qsizetype begin = m_text.size();
    m_text += url;
    m_lines.push_back({begin, m_text.size()});
    m_hashes.push_back(hash);
    m_lastModified.push_back(lastModified);
}
