/*
 * Picks the PushEngine for an interface line's push URL by asking each row of one shared table
 * whether it claims the URL, and makes Baidu's engine when none does. The table is built on first
 * use. add() puts new rows at its front, so anything added is asked before IndexNow, Google and
 * Bing, and a later addition before an earlier one. Sample interface lines and the
 * supported-engines text also live here, and masking a push URL goes through the engine this
 * choice makes.
 */
#include "push/engines/PushEngines.h"

#include "push/engines/BaiduEngine.h"
#include "push/engines/BingEngine.h"
#include "push/engines/GoogleIndexingEngine.h"
#include "push/engines/IndexNowEndpoint.h"
#include "push/engines/IndexNowEngine.h"

#include <QCoreApplication>

#include <vector>

namespace {

struct Row
{
    PushEngines::Claims claims;
    PushEngines::Make make;
};

// The engines, tried in order; a line no engine claims is Baidu's.
std::vector<Row>& table()
{
    // The first row whose claims returns true makes the engine, so a URL that two rows would claim
    // goes to the earlier one. Only Google's row passes dataFolder on. Each lambda returns the
    // derived pointer, which std::function converts to unique_ptr<PushEngine>.
    static std::vector<Row> rows{
        {&IndexNowEndpoint::isEndpoint,
         [](const QString& pushUrl, const QString&) {
             return std::make_unique<IndexNowEngine>(pushUrl);
         }},
        {&GoogleIndexingEngine::isEndpoint,
         [](const QString& pushUrl, const QString& dataFolder) {
             return std::make_unique<GoogleIndexingEngine>(pushUrl, dataFolder);
         }},
        {&BingEngine::claims, [](const QString& pushUrl,
                                 const QString&) { return std::make_unique<BingEngine>(pushUrl); }},
    };
    return rows;
}

} // namespace

std::unique_ptr<PushEngine> PushEngines::forPushUrl(const QString& pushUrl,
                                                    const QString& dataFolder)
{
    for (const Row& row : table()) {
        if (row.claims(pushUrl))
            return row.make(pushUrl, dataFolder);
    }
    // Any URL no row claims, even an empty or malformed one, gets Baidu's engine.
    return std::make_unique<BaiduEngine>(pushUrl);
}

void PushEngines::add(Claims claims, Make make)
{
    // Inserting at begin() makes each added row the first one asked, ahead of the built-ins and of
    // earlier additions.
    table().insert(table().begin(), Row{std::move(claims), std::move(make)});
}

QList<PushEngines::Example> PushEngines::examples()
{
    // %1 is the Baidu path and %2 extra query text: baidu.arg(u"urls", u"&type=mip") gives the
    // urls endpoint with &type=mip after the token, then "|list.txt", the part after "|" being the
    // list.
    const QString baidu = QStringLiteral("http://data.zz.baidu.com/%1?site=https://www.example.com"
                                         "&token=YOURTOKEN%2|list.txt");
    // QT_TRANSLATE_NOOP only marks each name for the translation tools and keeps the source text;
    // the caller translates it in the "PushEngines" context.
    return {
        // "Baidu: ordinary push"
        {QT_TRANSLATE_NOOP("PushEngines", "百度普通推送"), baidu.arg(u"urls", QString())},
        // "Baidu: update"
        {QT_TRANSLATE_NOOP("PushEngines", "百度更新"), baidu.arg(u"update", QString())},
        // "Baidu: delete"
        {QT_TRANSLATE_NOOP("PushEngines", "百度删除"), baidu.arg(u"del", QString())},
        // "Baidu: MIP"
        {QT_TRANSLATE_NOOP("PushEngines", "百度 MIP"), baidu.arg(u"urls", u"&type=mip")},
        // "Baidu: AMP"
        {QT_TRANSLATE_NOOP("PushEngines", "百度 AMP"), baidu.arg(u"urls", u"&type=amp")},
        // "Baidu: batch (熊掌号)"
        {QT_TRANSLATE_NOOP("PushEngines", "百度熊掌号(batch)"),
         QStringLiteral("http://data.zz.baidu.com/urls?appid=YOURAPPID&token=YOURTOKEN"
                        "&type=batch|list.txt")},
        // "Baidu: fast submission (daily)"
        {QT_TRANSLATE_NOOP("PushEngines", "百度快速收录(daily)"),
         baidu.arg(u"urls", u"&type=daily")},
        {QT_TRANSLATE_NOOP("PushEngines", "IndexNow"),
         QStringLiteral("https://api.indexnow.org/indexnow?key=YOURKEY|"
                        "https://www.example.com/sitemap.xml")},
        // "Bing (URL Submission API)"
        {QT_TRANSLATE_NOOP("PushEngines", "必应(URL Submission API)"),
         QStringLiteral("https://ssl.bing.com/webmaster/api.svc/json/SubmitUrlbatch?apikey=YOURKEY"
                        "&siteUrl=https://www.example.com|list.txt")},
        // "Google (Indexing API)"
        {QT_TRANSLATE_NOOP("PushEngines", "谷歌(Indexing API)"),
         QStringLiteral("https://indexing.googleapis.com/v3/urlNotifications:publish"
                        "?key_file=service-account.json|list.txt")},
    };
}

QString PushEngines::maskedPushUrl(const QString& pushUrl)
{
    // A whole engine is made only to mask the URL and is dropped at once; it gets no data folder.
    return forPushUrl(pushUrl)->masked(pushUrl);
}

QString PushEngines::supportedText()
{
    // Every engine of the table and Baidu's types: one line under the selector.
    return QCoreApplication::translate("PushEngines",
                                       "本软件支持百度推送/更新/删除/快速收录/MIP/AMP/"
                                       "熊掌号,IndexNow,Bing,Google,自动识别!");
}
