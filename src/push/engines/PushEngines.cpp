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
    return std::make_unique<BaiduEngine>(pushUrl);
}

void PushEngines::add(Claims claims, Make make)
{
    table().insert(table().begin(), Row{std::move(claims), std::move(make)});
}

QString PushEngines::maskedPushUrl(const QString& pushUrl)
{
    return forPushUrl(pushUrl)->masked(pushUrl);
}

QString PushEngines::supportedText()
{
    // Every engine of the table and Baidu's types: one line under the selector.
    return QCoreApplication::translate("PushEngines",
                                       "本软件支持百度推送/更新/删除/快速收录/MIP/AMP/"
                                       "熊掌号,IndexNow,Bing,Google,自动识别!");
}
