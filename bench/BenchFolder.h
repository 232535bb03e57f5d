#pragma once

#include "push/records/PushHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <vector>

// The data folders the benchmarks measure: a shop's sitemap and the same URLs as a list, and
// a history of what the engine accepted.
namespace BenchFolder {

// The shop's page n as a sitemap writes it (its & escaped).
inline QByteArray sitemapUrl(int n)
{
    return "https://www.example-shop.com/catalogue/c" + QByteArray::number(n % 97) + "/item-" +
           QByteArray::number(n) + ".html?ref=sitemap&amp;lang=zh-CN";
}

// The same page as a list holds it.
inline QByteArray listUrl(int n)
{
    return sitemapUrl(n).replace("&amp;", "&");
}

// sitemap.xml and list.txt with pages 0 … count-1; every tenth page changed after it was
// accepted (its lastmod is later than any acceptance).
inline void writeSitemapAndList(const QString& folder, int count)
{
    QFile sitemap(QDir(folder).filePath(QStringLiteral("sitemap.xml")));
    QFile list(QDir(folder).filePath(QStringLiteral("list.txt")));
    sitemap.open(QIODevice::WriteOnly);
    list.open(QIODevice::WriteOnly);
    sitemap.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
                  "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n");
    for (int n = 0; n < count; ++n) {
        const QByteArray lastmod =
            n % 10 == 0
                ? QByteArray("2099-01-01T08:00:00+08:00")
                : QByteArray("2026-12-0" + QByteArray::number(1 + n % 9) + "T08:00:00+08:00");
        sitemap.write("<url><loc>" + sitemapUrl(n) + "</loc><lastmod>" + lastmod +
                      "</lastmod></url>\n");
        list.write(listUrl(n) + "\r\n");
    }
    sitemap.write("</urlset>\n");
    std::printf("sitemap and list: %d URLs, sitemap %.1f MB\n", count, sitemap.size() / 1e6);
}

// Records `count` accepted URLs for key in batches of 2000: half of the list's first `listed`
// pages (the even ones) among other pages of the site. With `days`, the batches are spread
// over that many days before `now`, the newest (holding the list's pages) first.
inline void recordHistory(const QString& folder, const QString& key, int count, int listed,
                          int days = 0, const QDateTime& now = QDateTime::currentDateTimeUtc())
{
    constexpr int BatchSize = 2000;
    const int batches = (count + BatchSize - 1) / BatchSize;
    QDateTime acceptedAt = now;
    PushHistory history(folder, [&acceptedAt] { return acceptedAt; });
    std::vector<QByteArray> batch;
    for (int b = 0; b < batches; ++b) {
        acceptedAt = now.addSecs(-qint64(b) * days * 86400 / std::max(batches, 1));
        batch.clear();
        for (int n = b * BatchSize; n < std::min(count, (b + 1) * BatchSize); ++n)
            batch.push_back(n % 2 == 0 && n < listed ? listUrl(n) : listUrl(count + n));
        history.recordAccepted(key, {batch.begin(), batch.end()});
    }
}

} // namespace BenchFolder
