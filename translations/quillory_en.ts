<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>BaiduEngine</name>
    <message>
        <source> 系统检测到当前接口为MIP接口!</source>
        <translation> Detected a Baidu MIP interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为AMP接口!</source>
        <translation> Detected a Baidu AMP interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为快速收录接口!</source>
        <translation> Detected a Baidu fast indexing (daily) interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为狗熊号接口!</source>
        <translation> Detected a Baidu Xiongzhang (batch) interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为默认推送接口!</source>
        <translation> Detected the Baidu default push interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为默认更新接口!</source>
        <translation> Detected the Baidu default update interface!</translation>
    </message>
    <message>
        <source> 系统检测到当前接口为默认删除接口!</source>
        <translation> Detected the Baidu default delete interface!</translation>
    </message>
    <message>
        <source> 百度返回错误代码:%1</source>
        <translation> Baidu returned error code: %1</translation>
    </message>
    <message>
        <source> 百度返回信息:%1</source>
        <translation> Baidu&apos;s message: %1</translation>
    </message>
    <message>
        <source> 错误原因:%1</source>
        <translation> Reason: %1</translation>
    </message>
    <message>
        <source> 本次提交成功%1条 剩余配额为%2次</source>
        <translation> Submitted %1 URLs, remaining quota %2</translation>
    </message>
</context>
<context>
    <name>BatchStep</name>
    <message>
        <source> 正在读取站点地图,读取完成前不能推送!</source>
        <translation> Reading the sitemap; nothing is pushed until it is read!</translation>
    </message>
    <message>
        <source> 配额不足,减少本批数量后重试!</source>
        <translation> Not enough quota; retrying with a smaller batch!</translation>
    </message>
    <message>
        <source> 本次提交失败或错误!</source>
        <translation> This submission failed!</translation>
    </message>
    <message>
        <source> 配额不足,切换下一个列表!</source>
        <translation> Quota used up; switching to the next list!</translation>
    </message>
    <message>
        <source> 接口配置错误,切换下一个列表!</source>
        <translation> The interface is set up wrongly; switching to the next list!</translation>
    </message>
    <message>
        <source> 推送地址配置错误,请检查接口.txt中的推送地址!</source>
        <translation> The push URL is wrong; please check the push URL in 接口.txt!</translation>
    </message>
    <message>
        <source> 本次推送完成!</source>
        <translation> Push finished!</translation>
    </message>
</context>
<context>
    <name>BingEngine</name>
    <message>
        <source> 系统检测到当前接口为Bing URL提交接口!</source>
        <translation> Detected a Bing URL Submission interface!</translation>
    </message>
    <message>
        <source> Bing今日剩余配额为%1次,本月剩余%2次</source>
        <translation> Bing quota left today: %1, this month: %2</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source> Bing未返回剩余配额,按常规推送</source>
        <translation> Bing did not tell the quota left; pushing as usual</translation>
    </message>
    <message>
        <source> 本批有Bing不接受的网址,本批%1条未被接收,继续下一批!</source>
        <translation> This batch has URLs Bing does not accept; its %1 URLs were not taken, going on with the next batch!</translation>
    </message>
    <message>
        <source> Bing接收成功%1条 剩余配额为%2次</source>
        <translation> Bing accepted %1 URLs, remaining quota %2</translation>
    </message>
    <message>
        <source> Bing接收成功%1条</source>
        <translation> Bing accepted %1 URLs</translation>
    </message>
    <message>
        <source> Bing返回错误代码:%1 (%2) %3</source>
        <translation> Bing returned error code: %1 (%2) %3</translation>
    </message>
    <message>
        <source> Bing要求降低频率,暂停后重试本批!</source>
        <translation> Bing asks to slow down; retrying this batch after a pause!</translation>
    </message>
    <message>
        <source> Bing返回错误代码:</source>
        <translation> Bing returned error code: </translation>
    </message>
    <message>
        <source> 错误原因:</source>
        <translation> Reason: </translation>
    </message>
</context>
<context>
    <name>GoogleIndexingEngine</name>
    <message>
        <source> 系统检测到当前接口为Google Indexing API接口!</source>
        <translation> Detected a Google Indexing API interface!</translation>
    </message>
    <message>
        <source> Google服务账号密钥文件不可用:%1</source>
        <translation> The Google service account key file cannot be used: %1</translation>
    </message>
    <message>
        <source> Google访问令牌获取失败:返回内容中没有access_token</source>
        <translation> Could not get a Google access token: the answer holds no access_token</translation>
    </message>
    <message>
        <source> Google访问令牌获取失败:%1</source>
        <translation> Could not get a Google access token: %1</translation>
    </message>
    <message>
        <source> Google访问令牌获取失败:%1 %2</source>
        <translation> Could not get a Google access token: %1 %2</translation>
    </message>
    <message>
        <source> Google返回错误代码:%1</source>
        <translation> Google returned error code: %1</translation>
    </message>
    <message>
        <source> 错误原因:</source>
        <translation> Reason: </translation>
    </message>
    <message>
        <source> Google返回错误代码:%1 %2</source>
        <translation> Google returned error code: %1 %2</translation>
    </message>
    <message>
        <source> Google批量请求的返回内容无法读取,稍后重试本批!</source>
        <translation> Google&apos;s batch answer could not be read; retrying this batch later!</translation>
    </message>
    <message>
        <source> Google访问令牌已失效,重新获取后重试本批!</source>
        <translation> The Google access token has expired; retrying this batch with a new one!</translation>
    </message>
    <message>
        <source> Google返回错误代码:401 %1</source>
        <translation> Google returned error code: 401 %1</translation>
    </message>
    <message>
        <source> Google返回错误代码:403 %1</source>
        <translation> Google returned error code: 403 %1</translation>
    </message>
    <message>
        <source> 请在Search Console中把服务账号%1添加为该网站资源的所有者(Owner)!</source>
        <translation> Please add the service account %1 as an Owner of the site&apos;s property in Search Console!</translation>
    </message>
    <message>
        <source> Google返回错误代码:429 %1</source>
        <translation> Google returned error code: 429 %1</translation>
    </message>
    <message>
        <source> Google今日配额已用完!</source>
        <translation> Google&apos;s quota for today is used up!</translation>
    </message>
    <message>
        <source> Google返回错误代码:429 请求过于频繁,暂停后重试本批!</source>
        <translation> Google returned error code: 429 too many requests; retrying this batch after a pause!</translation>
    </message>
    <message>
        <source> Google接收成功%1条</source>
        <translation> Google accepted %1 URLs</translation>
    </message>
    <message>
        <source> Google未接收%1条</source>
        <translation> Google did not accept %1 URLs</translation>
    </message>
</context>
<context>
    <name>IndexNowEngine</name>
    <message>
        <source> 系统检测到当前接口为IndexNow接口!</source>
        <translation> Detected an IndexNow interface!</translation>
    </message>
    <message>
        <source> 本批有%1条网址不属于%2,未提交!</source>
        <translation> %1 URLs of this batch are not on %2 and were not submitted!</translation>
    </message>
    <message>
        <source> IndexNow接收成功%1条</source>
        <translation> IndexNow accepted %1 URLs</translation>
    </message>
    <message>
        <source> IndexNow返回错误代码:%1 %2</source>
        <translation> IndexNow returned error code: %1 %2</translation>
    </message>
    <message>
        <source> IndexNow返回错误代码:429 请求过于频繁,暂停后重试本批!</source>
        <translation> IndexNow returned error code: 429 too many requests; retrying this batch after a pause!</translation>
    </message>
    <message>
        <source> IndexNow返回错误代码:</source>
        <translation> IndexNow returned error code: </translation>
    </message>
    <message>
        <source> 错误原因:</source>
        <translation> Reason: </translation>
    </message>
    <message>
        <source> IndexNow密钥文件无法读取:%1 %2</source>
        <translation> The IndexNow key file could not be read: %1 %2</translation>
    </message>
    <message>
        <source> IndexNow密钥文件中没有密钥:</source>
        <translation> The IndexNow key file does not hold the key: </translation>
    </message>
    <message>
        <source> IndexNow密钥文件未找到:%1 (%2)</source>
        <translation> The IndexNow key file was not found: %1 (%2)</translation>
    </message>
    <message>
        <source> 推送地址中没有keyLocation,已尝试默认地址:</source>
        <translation> The push URL gives no keyLocation; tried the default address: </translation>
    </message>
</context>
<context>
    <name>InterfaceSelector</name>
    <message>
        <source> 第一次使用本软件,请先配置目录下&quot;接口.txt&quot;!</source>
        <translation> First use: please set up &quot;接口.txt&quot; in the data folder first!</translation>
    </message>
    <message>
        <source> 接口.txt超过%1行,第%1行以后的接口已忽略!</source>
        <translation> 接口.txt has more than %1 lines; the interfaces after line %1 are ignored!</translation>
    </message>
    <message>
        <source>请删除接口.txt,默认数据并添加您自己的数据!</source>
        <translation>Please delete the sample data in 接口.txt and add your own!</translation>
    </message>
    <message>
        <source>接口配置提示:</source>
        <translation>Interface setup:</translation>
    </message>
    <message>
        <source> 正在读取站点地图,读取完成后才能选择其他接口!</source>
        <translation> Reading the sitemap; another interface can be chosen once it is read!</translation>
    </message>
    <message>
        <source> 请选择下拉列表选择要推送的接口!</source>
        <translation> Please choose the interface to push from the drop-down list!</translation>
    </message>
    <message>
        <source> 当前选择的接口序号为:</source>
        <translation> Selected interface number: </translation>
    </message>
    <message>
        <source> 已跳过%1条%2天内已被接受的网址</source>
        <translation> Skipped %1 URLs accepted within the last %2 days</translation>
    </message>
    <message>
        <source> 正在读取站点地图:</source>
        <translation> Reading the sitemap: </translation>
    </message>
    <message>
        <source> 接口已改变,读取的站点地图已丢弃!</source>
        <translation> The interface changed; the sitemap read was dropped!</translation>
    </message>
    <message>
        <source> 已从站点地图读取%1条网址</source>
        <translation> Read %1 URLs from the sitemap</translation>
    </message>
    <message>
        <source> 站点地图中没有网址,本接口没有可推送的网址!</source>
        <translation> The sitemap holds no URLs; this interface has nothing to push!</translation>
    </message>
    <message>
        <source> 站点地图中%1条网址有%2条已消失,超过两成,未发送删除通知!</source>
        <translation> %2 of the sitemap&apos;s %1 URLs are gone, more than a fifth; no deletions were sent!</translation>
    </message>
    <message>
        <source> 站点地图中有%1条网址已消失,将通知删除</source>
        <translation> %1 URLs are gone from the sitemap; their deletion will be notified</translation>
    </message>
    <message>
        <source> 站点地图读取失败:</source>
        <translation> Reading the sitemap failed: </translation>
    </message>
    <message>
        <source> 已跳过%1条%2天内已被接受且此后未更新的网址</source>
        <translation> Skipped %1 URLs accepted within the last %2 days and not updated since</translation>
    </message>
</context>
<context>
    <name>LinkCrawl</name>
    <message>
        <source>停止抓取！</source>
        <translation>Collecting stopped!</translation>
    </message>
    <message>
        <source>抓取提示:</source>
        <translation>Collector:</translation>
    </message>
    <message>
        <source>抓取完成！</source>
        <translation>Collecting finished!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>保存提示:</source>
        <translation>Saved:</translation>
    </message>
    <message>
        <source>已将 %1 保存到当前程序目录!</source>
        <translation>Saved %1 in the program&apos;s data folder!</translation>
    </message>
</context>
<context>
    <name>LinkFilters</name>
    <message>
        <source>采集数据:%1条
<byte value="xd"/>任务序号:%2条</source>
        <translation>Collected: %1
<byte value="xd"/>Page no.: %2</translation>
    </message>
</context>
<context>
    <name>ModuleCrawlBrowser</name>
    <message>
        <source>无法加载浏览器组件 quillory_browser.so: %1</source>
        <translation>Cannot load the browser component quillory_browser.so: %1</translation>
    </message>
</context>
<context>
    <name>PushCommand</name>
    <message>
        <source> 当前选择的接口序号为:</source>
        <translation> Selected interface number: </translation>
    </message>
</context>
<context>
    <name>PushEngines</name>
    <message>
        <source>本软件支持百度推送/更新/删除/快速收录/MIP/AMP/熊掌号,IndexNow,Bing,Google,自动识别!</source>
        <translation>Supports Baidu push/update/delete/daily/MIP/AMP/batch, IndexNow, Bing and Google!</translation>
    </message>
    <message>
        <source>百度普通推送</source>
        <translation>Baidu: push</translation>
    </message>
    <message>
        <source>百度更新</source>
        <translation>Baidu: update</translation>
    </message>
    <message>
        <source>百度删除</source>
        <translation>Baidu: delete</translation>
    </message>
    <message>
        <source>百度 MIP</source>
        <translation>Baidu: MIP</translation>
    </message>
    <message>
        <source>百度 AMP</source>
        <translation>Baidu: AMP</translation>
    </message>
    <message>
        <source>百度熊掌号(batch)</source>
        <translation>Baidu: batch</translation>
    </message>
    <message>
        <source>百度快速收录(daily)</source>
        <translation>Baidu: fast submission (daily)</translation>
    </message>
    <message>
        <source>IndexNow</source>
        <translation>IndexNow</translation>
    </message>
    <message>
        <source>必应(URL Submission API)</source>
        <translation>Bing (URL Submission API)</translation>
    </message>
    <message>
        <source>谷歌(Indexing API)</source>
        <translation>Google (Indexing API)</translation>
    </message>
</context>
<context>
    <name>PushRun</name>
    <message>
        <source>间隔时间必须是1到%1之间的整数秒,当前为&apos;%2&apos;</source>
        <translation>The interval must be a whole number of seconds from 1 to %1, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source> 您已经停止推送,想要恢复请取消停止推送!</source>
        <translation> Pushing is stopped; untick Stop push to go on!</translation>
    </message>
    <message>
        <source> 正在读取站点地图,读取完成前不能开始推送!</source>
        <translation> Reading the sitemap; pushing cannot start until it is read!</translation>
    </message>
    <message>
        <source> 正在读取站点地图,读取完成后继续推送!</source>
        <translation> Reading the sitemap; pushing goes on once it is read!</translation>
    </message>
</context>
<context>
    <name>StartupChain</name>
    <message>
        <source> 发布的新版本已安装过,其版本号低于公布的版本号,不再重复更新!</source>
        <translation> The released version is already installed (its number is below the announced one); not updating again!</translation>
    </message>
    <message>
        <source> 发现新版本%1,本程序由软件包安装,不自动更新,请从 %2 获取</source>
        <translation> New version %1 found; this copy was installed by a package and does not update itself, get it from %2</translation>
    </message>
    <message>
        <source> 程序发现有新版本,正在自动更新...</source>
        <translation> A new version was found; updating automatically...</translation>
    </message>
    <message>
        <source> 新版本未通过签名校验,已拒绝本次更新!</source>
        <translation> The new version failed the signature check; the update was refused!</translation>
    </message>
    <message>
        <source> 更新失败:</source>
        <translation> Update failed: </translation>
    </message>
    <message>
        <source> 当前程序版本为最新版本!</source>
        <translation> This is the latest version!</translation>
    </message>
</context>
<context>
    <name>StatisticsPanel</name>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>显示:</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>最近30天</source>
        <translation>Last 30 days</translation>
    </message>
    <message>
        <source>最近90天</source>
        <translation>Last 90 days</translation>
    </message>
    <message>
        <source>导出表格</source>
        <translation>Export table</translation>
    </message>
    <message>
        <source>导出每日数据</source>
        <translation>Export per day</translation>
    </message>
    <message>
        <source>网址:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>粘贴一个网址,按回车查询它何时被接受</source>
        <translation>Paste a URL and press Enter to see when it was accepted</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>接受时间</source>
        <translation>Accepted at</translation>
    </message>
    <message>
        <source>引擎键</source>
        <translation>Engine key</translation>
    </message>
    <message>
        <source>接口行</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>正在读取…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>更新于 %1</source>
        <translation>Updated %1</translation>
    </message>
    <message>
        <source>无法读取统计:%1</source>
        <translation>The statistics cannot be read: %1</translation>
    </message>
    <message>
        <source>%1 每日配额</source>
        <translation>%1 daily quota</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>无法读取推送历史:%1</source>
        <translation>The push history cannot be read: %1</translation>
    </message>
    <message>
        <source>%1 从未被接受(推送历史保留的天数内)</source>
        <translation>%1 was never accepted (within the days the push history keeps)</translation>
    </message>
    <message>
        <source>%1 被接受 %2 次:</source>
        <translation>%1 was accepted %2 times:</translation>
    </message>
    <message>
        <source>导出统计表格</source>
        <translation>Export the statistics table</translation>
    </message>
    <message>
        <source>导出每日接受数</source>
        <translation>Export the URLs accepted per day</translation>
    </message>
</context>
<context>
    <name>StatusTable</name>
    <message>
        <source>行</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>推送地址</source>
        <translation>Push URL</translation>
    </message>
    <message>
        <source>列表</source>
        <translation>List</translation>
    </message>
    <message>
        <source>今日接受</source>
        <translation>Accepted today</translation>
    </message>
    <message>
        <source>7天接受</source>
        <translation>Accepted 7 days</translation>
    </message>
    <message>
        <source>30天接受</source>
        <translation>Accepted 30 days</translation>
    </message>
    <message>
        <source>今日剩余配额</source>
        <translation>Quota left today</translation>
    </message>
    <message>
        <source>上次结束</source>
        <translation>Last run ended</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>待推送</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>已接受</source>
        <translation>accepted</translation>
    </message>
    <message>
        <source>配额用完</source>
        <translation>over quota</translation>
    </message>
    <message>
        <source>配置错误</source>
        <translation>misconfigured</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>被中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>配额用完:%1</source>
        <translation>over quota: %1</translation>
    </message>
    <message>
        <source>配置错误:%1</source>
        <translation>misconfigured: %1</translation>
    </message>
    <message>
        <source>失败:%1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>被中断:%1</source>
        <translation>interrupted: %1</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>实时推送</source>
        <translation>Push</translation>
    </message>
    <message>
        <source>使用说明</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>网址抓取</source>
        <translation>Collect URLs</translation>
    </message>
    <message>
        <source>更新日志</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>推送数据</source>
        <translation>Push status</translation>
    </message>
    <message>
        <source>推送总数:</source>
        <translation>Total:</translation>
    </message>
    <message>
        <source>推送进度:</source>
        <translation>Progress:</translation>
    </message>
    <message>
        <source>推送成功:</source>
        <translation>Accepted:</translation>
    </message>
    <message>
        <source>间隔时间:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>开始推送</source>
        <translation>Start push</translation>
    </message>
    <message>
        <source>停止推送</source>
        <translation>Stop push</translation>
    </message>
    <message>
        <source>挂机模式</source>
        <translation>Loop all</translation>
    </message>
    <message>
        <source>推送接口:</source>
        <translation>Interface:</translation>
    </message>
    <message>
        <source>下拉选择您要推送的接口(接口在程序目录下的接口.txt中配置)</source>
        <translation>Choose the interface to push (set up in 接口.txt in the program&apos;s folder)</translation>
    </message>
    <message>
        <source>推送日志</source>
        <translation>Push log</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>开始抓取</source>
        <translation>Collect</translation>
    </message>
    <message>
        <source>停止抓取</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存列表</source>
        <translation>Save list</translation>
    </message>
    <message>
        <source> 数据文件目录:</source>
        <translation> Data folder: </translation>
    </message>
    <message>
        <source>另一个推送(quillory-push)正在使用这个目录,请等它结束后再开始推送</source>
        <translation>Another push (quillory-push) is using this folder; please start pushing once it has ended</translation>
    </message>
    <message>
        <source>推送统计</source>
        <translation>Statistics</translation>
    </message>
</context>
<context>
    <name>UsageHelp</name>
    <message>
        <source>使用说明</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>数据目录下的 %1 每行配置一个推送接口:推送地址、“|”、要推送的列表。列表是数据目录中每行一个网址的文件,也可以是网站地图、robots.txt 或 RSS/Atom 的地址。首次启动时写入的示例行(含“#”)请删除,再加上您自己的接口,然后在“推送接口”中选择一行,点“开始推送”。</source>
        <translation>%1, in the data folder, holds one push interface per line: the push URL, a “|” and the list to push: a file of one URL per line in the data folder, or the address of a sitemap, robots.txt or RSS/Atom feed. The first start writes a sample line: delete it (it holds “#”) and add your own, then choose a line under “Interface:” and press “Start push”.</translation>
    </message>
    <message>
        <source>各搜索引擎的示例行(把 YOURTOKEN、YOURKEY 和网站换成您自己的):</source>
        <translation>A sample line for each engine (replace YOURTOKEN, YOURKEY and the site by your own):</translation>
    </message>
    <message>
        <source>(窗口打开后在推送日志中显示)</source>
        <translation>(named in the log when the window opens)</translation>
    </message>
    <message>
        <source>数据目录:%1</source>
        <translation>Data folder: %1</translation>
    </message>
    <message>
        <source>完整说明:README(安装包中为 %1,否则为源代码中的 README.md),以及在终端中运行 %2(未安装时为 %3)。</source>
        <translation>The whole manual: the README (%1 with the package, README.md beside the sources otherwise), and %2 in a terminal (%3 without the package).</translation>
    </message>
    <message>
        <source>程序取得配置后,这里显示使用说明图片。</source>
        <translation>The usage picture replaces this help once the program has fetched its configuration.</translation>
    </message>
</context>
<context>
    <name>WindowProgram</name>
    <message>
        <source>Quillory 已经在运行,但它的窗口没有响应。请先关闭正在运行的 Quillory,再重新启动。</source>
        <translation>Quillory is already running, but its window does not answer. Please close the running Quillory first, then start it again.</translation>
    </message>
</context>
</TS>
