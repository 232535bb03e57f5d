#pragma once

#include "core/HttpClient.h"
#include "push/UrlHashIndex.h"
#include "push/UrlList.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

class QEventLoop;
class SitemapReader;

// A list named by what the site publishes instead of a list file: the address of a sitemap,
// a sitemap index, a robots.txt (its Sitemap: lines are followed) or an RSS or Atom feed, or a
// local .xml / .xml.gz file. Read whole before anything is pushed; a file that is malformed,
// too large or cannot be fetched fails the whole source, never part of it.
class SitemapSource
{
public:
    static constexpr int MaxLevels = 3;           // robots.txt → index → sitemap
    static constexpr int MaxRedirects = 5;        // per fetch
    static constexpr qsizetype MaxUrls = 1000000; // of one source, all its sitemaps together
    static constexpr int MinFetchLimitMs = 10 * 60 * 1000; // a fetch in all, at least

    struct Urls
    {
        UrlList list;                      // one URL per line, each once
        std::vector<qint64> lastModified;  // per line: seconds since the epoch, or 0
        std::vector<std::uint64_t> hashes; // per line: PushHistory::urlHash
    };

    // Whether an interface line's list name is such a source rather than a list file.
    static bool isSource(const QString& listName);

    // `settings` carry the proxy and the time limits; the size limits are the protocol's.
    SitemapSource(const QString& appDir, HttpSettings settings);

    // Throws QuilloryError naming the file or address and the reason.
    Urls read(const QString& listName);
    // Ends a read in progress (from a handler running meanwhile): read() throws at once.
    void abort();

private:
    enum class Parent
    {
        None,
        Robots,
        Index,
    };

    void readAddress(const QUrl& address, Parent parent, int level);
    void readLocalFile(const QString& path);
    void fetchInto(const QUrl& address, SitemapReader& reader);
    void take(const SitemapReader& reader, const QString& where, Parent parent, int level);
    void takeUrls(const SitemapReader& reader, const QString& where);
    void takeUrl(QByteArrayView url, std::uint64_t hash, qint64 lastModified, const QString& where);

    QEventLoop* m_loop = nullptr; // while a fetch runs
    bool m_aborted = false;
    QString m_appDir;
    HttpSettings m_settings;
    QSet<QString> m_visited;
    // The list being gathered: its text, its lines, and for each line its hash and lastmod.
    // The index finds a line by its URL, so that a URL named twice goes once.
    QByteArray m_text;
    std::vector<UrlList::Line> m_lines;
    std::vector<std::uint64_t> m_hashes;
    std::vector<qint64> m_lastModified;
    UrlHashIndex m_index;
};
