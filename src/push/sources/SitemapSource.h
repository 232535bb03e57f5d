#pragma once

#include "core/HttpClient.h"
#include "push/sources/SitemapReader.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

// A list named by what the site publishes instead of a list file: the address of a sitemap,
// a sitemap index, a robots.txt (its Sitemap: lines are followed) or an RSS or Atom feed, or a
// local .xml / .xml.gz file. Read whole before anything is pushed; a file that is malformed,
// too large or cannot be fetched fails the whole source, never part of it.
//
// The reading is asynchronous: start() returns at once, and finished() or failed() follows on
// this thread's event loop, never from within start(). Files are fetched one after another.
class SitemapSource : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLevels = 3;           // robots.txt → index → sitemap
    static constexpr int MaxRedirects = 5;        // per fetch
    static constexpr qsizetype MaxUrls = 1000000; // of one source, all its sitemaps together
    static constexpr int MinFetchLimitMs = 10 * 60 * 1000; // a fetch in all, at least

    struct Urls
    {
        UrlList list;                      // one URL per line, each once
        std::vector<qint64> lastModified;  // per line: seconds since the epoch, or 0
        std::vector<std::uint64_t> hashes; // per line: urlHash
    };

    // Whether an interface line's list name is such a source rather than a list file.
    static bool isSource(const QString& listName);
    // The list name as messages show it: a source's address without user name or password.
    static QString shownName(const QString& listName);

    // `settings` carry the proxy and the time limits; the size limits are the protocol's.
    SitemapSource(const QString& appDir, HttpSettings settings, QObject* parent = nullptr);
    ~SitemapSource() override;

    // Starts reading the source; a read in progress is abandoned first.
    void start(const QString& listName);
    // Ends a read in progress without either signal.
    void abort();
    bool isReading() const { return m_reading; }
    // After finished(): what was read (taken once).
    Urls takeResult();

signals:
    void finished();
    // Names the file or address and the reason.
    void failed(const QString& reason);

private:
    enum class Parent
    {
        None,
        Robots,
        Index,
    };
    struct Pending
    {
        QUrl address;
        Parent parent;
        int level;
    };

    void clear();
    void readNext();
    void readLocalFile(const QString& path);
    void fetch(const Pending& pending);
    void onFetched(const HttpResult& result);
    void fail(const QString& reason);
    static void checkPlace(SitemapReader::Kind kind, const QString& where, Parent parent);
    void take(const SitemapReader& reader, const QString& where, Parent parent, int level);
    void queueSitemaps(const SitemapReader& reader, Parent parent, int level);
    void takeUrls(const SitemapReader& reader, const QString& where);
    void takeUrl(QByteArrayView url, std::uint64_t hash, qint64 lastModified, const QString& where);

    QString m_appDir;
    HttpSettings m_settings;
    bool m_reading = false;
    int m_readNumber = 0; // counts reads started and abandoned
    // What is still to be fetched, in the order its URLs go into the list: the sitemaps a file
    // names come before those named after it.
    std::deque<Pending> m_pending;
    Pending m_current{};
    QString m_currentKey;                 // of m_current in m_visited
    std::unique_ptr<HttpClient> m_client; // the fetch in progress
    std::unique_ptr<SitemapReader> m_reader;
    bool m_readerRefused = false;
    // Each address read, and what it was: one named again is not read again, but judged by
    // where it is named again (an index named by an index is refused whichever came first).
    QHash<QString, SitemapReader::Kind> m_visited;
    // The list being gathered: its text, its lines, and for each line its hash and lastmod.
    // The index finds a line by its URL, so that a URL named twice goes once.
    QByteArray m_text;
    std::vector<UrlList::Line> m_lines;
    std::vector<std::uint64_t> m_hashes;
    std::vector<qint64> m_lastModified;
    std::unordered_multimap<std::uint64_t, std::size_t> m_index; // line by urlHash
};
