#include "push/run/InterfaceSelector.h"

#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/MessageBoxes.h"
#include "core/QuilloryError.h"
#include "core/SplitDelimited.h"
#include "core/TextFile.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/run/PushContext.h"
#include "push/run/PushPanel.h"
#include "push/sources/HashBuckets.h"
#include "push/sources/SitemapSource.h"
#include "push/sources/UrlHash.h"

#include <unordered_set>

InterfaceSelector::InterfaceSelector(PushContext& context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

InterfaceSelector::~InterfaceSelector() = default;

QString InterfaceSelector::interfaceFileIn(const QString& appDir, const QString& chosen)
{
    if (!chosen.isEmpty())
        return chosen;
    const QString standard = appDir + QString::fromUtf16(FileName);
    const QString ascii = appDir + QString::fromLatin1(AsciiFileName);
    if (!TextFile::entryExists(standard) && TextFile::entryExists(ascii))
        return ascii;
    return standard;
}

QString InterfaceSelector::recordName(const InterfaceEntry& entry)
{
    return recordName(*PushEngines::forPushUrl(entry.PushUrl), entry);
}

QString InterfaceSelector::recordName(const PushEngine& engine, const InterfaceEntry& entry)
{
    return engine.masked(entry.PushUrl) + u'\t' + entry.ListFileName;
}

QString InterfaceSelector::interfaceFilePath() const
{
    return interfaceFileIn(m_context.appDir, m_context.interfaceFile);
}

void InterfaceSelector::prepareInterfaceFile()
{
    const QString path = interfaceFilePath();
    if (TextFile::entryExists(path)) {
        jiazaijiekou();
        return;
    }
    TextFile::createNew(path, {QString::fromUtf8(SampleInterfaceLine)});
    m_context.log.AddLogLine(tr(" 第一次使用本软件,请先配置目录下\"接口.txt\"!"));
}

void InterfaceSelector::jiazaijiekou()
{
    PushPanel& panel = m_context.panel;
    InterfaceTable& table = m_context.interfaces;
    panel.clearInterfaceItems();
    QStringList lines = TextFile::readLines(interfaceFilePath());
    lines.removeAll(QString());
    if (lines.size() > InterfaceTable::MaxInterfaces) {
        m_context.log.AddLogLine(
            tr(" 接口.txt超过%1行,第%1行以后的接口已忽略!").arg(InterfaceTable::MaxInterfaces));
        lines.resize(InterfaceTable::MaxInterfaces);
    }

    // Placeholder lines are stored nowhere, so stored interfaces have no gaps and an item's
    // position in the selector is its position in the table.
    int stored = 0;
    for (const QString& line : std::as_const(lines)) {
        const QStringList pieces = SplitDelimited(line, u'|');
        if (line.contains(u'#')) {
            m_context.boxes.showMessage({tr("请删除接口.txt,默认数据并添加您自己的数据!"),
                                         tr("接口配置提示:"), MessageIcon::None});
            continue;
        }
        if (pieces.size() < 2) {
            if (!pieces.isEmpty())
                table.storePushUrlOnly(stored, pieces.at(0));
            table.setLastIndex(stored - 1);
            throw QuilloryError::listIndexOutOfBounds(pieces.size());
        }
        table.store(stored, {pieces.at(0), pieces.at(1)});
        panel.addInterfaceItem(pieces.at(0));
        ++stored;
    }
    table.setLastIndex(stored - 1);
}

void InterfaceSelector::jiekouChange()
{
    if (isLoading()) {
        // The list being fetched is for the interface shown before: it stays the choice.
        m_context.panel.selectInterfaceItem(
            m_loadingIndex < m_context.panel.interfaceItemCount() ? m_loadingIndex : -1);
        m_context.log.AddLogLine(tr(" 正在读取站点地图,读取完成后才能选择其他接口!"));
        return;
    }
    const int selected = m_context.panel.selectedInterfaceItem();
    if (selected < 0) {
        m_context.log.AddLogLine(tr(" 请选择下拉列表选择要推送的接口!"));
        return;
    }
    m_context.currentIndex = selected;
    m_context.log.AddLogLine(tr(" 当前选择的接口序号为:") + QString::number(selected));
    xiala();
}

void InterfaceSelector::xiala()
{
    if (isLoading()) {
        m_context.log.AddLogLine(tr(" 正在读取站点地图,读取完成后才能选择其他接口!"));
        return;
    }
    try {
        loadCurrentInterface();
    } catch (const QuilloryError&) {
        // The new index is current already: a list left from the previous choice would be
        // pushed to this interface's URL.
        unloadList();
        throw;
    }
}

void InterfaceSelector::unloadList()
{
    m_context.clearPushList();
    showListStart();
}

// A list starts at its first line; what was accepted so far stays.
void InterfaceSelector::showListStart()
{
    m_context.progress.zong = m_context.pushList.count();
    m_context.progress.jin = 0;
    m_context.panel.setBoxText(CounterBox::Zong, QString::number(m_context.progress.zong));
    m_context.panel.setBoxText(CounterBox::Jin, QStringLiteral("0"));
}

void InterfaceSelector::loadCurrentInterface()
{
    if (m_rereadsInterfaceFile)
        jiazaijiekou();
    PushPanel& panel = m_context.panel;
    const int index = m_context.currentIndex;
    panel.selectInterfaceItem(index < panel.interfaceItemCount() ? index : -1);

    const InterfaceEntry& entry = m_context.interfaces.entry(index);
    if (SitemapSource::isSource(entry.ListFileName)) {
        startSitemapSource(index, entry.ListFileName);
        return;
    }
    m_context.setPushList(UrlList::fromFile(m_context.appDir + entry.ListFileName), index);
    leaveOutRecentlyAccepted(index);
    showLoaded(index);
}

// The counters of the loaded list, and what kind of interface it goes to.
void InterfaceSelector::showLoaded(int index)
{
    showListStart();
    const QStringList kindLines = m_context.engineFor(index).kindMessages();
    for (const QString& message : kindLines)
        m_context.log.AddLogLine(message);
}

void InterfaceSelector::leaveOutRecentlyAccepted(int index)
{
    if (!m_context.history || m_context.skipAcceptedDays <= 0)
        return;
    const QString key = historyKey(index);
    if (m_context.history->acceptedCountWithin(key, m_context.skipAcceptedDays) == 0)
        return;
    const qsizetype before = m_context.pushList.count();
    m_context.pushList = m_context.history->withoutAcceptedWithin(key, m_context.skipAcceptedDays,
                                                                  m_context.pushList);
    m_context.log.AddLogLine(tr(" 已跳过%1条%2天内已被接受的网址")
                                 .arg(before - m_context.pushList.count())
                                 .arg(m_context.skipAcceptedDays));
}

// A sitemap is fetched before anything of it is pushed. Meanwhile no list is loaded, so that a
// press of the start button cannot push an earlier list to this interface, and the counters
// and the selector take no input.
void InterfaceSelector::startSitemapSource(int index, const QString& listName)
{
    unloadList();
    HttpSettings settings;
    settings.userAgent = QByteArrayLiteral("Mozilla/5.0 (compatible; Quillory sitemap reader)");
    settings.connectTimeoutMs = 10000;
    settings.readTimeoutMs = 30000;
    settings.lowSpeedBytesPerSecond = 1024;
    settings.lowSpeedSeconds = 30;
    settings.proxy = m_context.network.proxy;
    settings.totalTimeoutMs = m_context.network.requestTimeoutMs;
    m_source = std::make_unique<SitemapSource>(m_context.appDir, settings);
    connect(m_source.get(), &SitemapSource::finished, this, &InterfaceSelector::onSourceFinished);
    connect(m_source.get(), &SitemapSource::failed, this, &InterfaceSelector::onSourceFailed);
    m_loadingIndex = index;
    m_context.panel.setStepRunning(true);
    const InterfaceEntry& entry = m_context.interfaces.entry(index);
    m_context.log.AddLogLine(tr(" 正在读取站点地图:") +
                             shownList(m_context.engineFor(entry.PushUrl), entry));
    m_source->start(listName);
}

void InterfaceSelector::endLoading()
{
    m_loadingIndex = -1;
    m_source.release()->deleteLater(); // its signal brought us here
    m_context.panel.setStepRunning(false);
}

void InterfaceSelector::onSourceFinished()
{
    const int index = m_loadingIndex;
    SitemapSource::Urls urls = m_source->takeResult();
    endLoading();
    if (m_context.currentIndex != index) {
        // Nothing may change the choice while it loads; should it happen, the list is not
        // given to another interface.
        m_context.log.AddLogLine(tr(" 接口已改变,读取的站点地图已丢弃!"));
        emit loadFinished(false);
        return;
    }
    m_context.setPushList(std::move(urls.list), index);
    m_context.log.AddLogLine(tr(" 已从站点地图读取%1条网址").arg(m_context.pushList.count()));
    if (m_context.pushList.count() == 0)
        m_context.log.AddLogLine(tr(" 站点地图中没有网址,本接口没有可推送的网址!"));
    const UrlList everyUrl = m_context.pushList; // what the site publishes now (text shared)
    QString massDeletion;
    m_context.guard.run([&] {
        const std::optional<UrlList> before = lastSnapshot(index);
        std::unordered_set<std::uint64_t> known;
        if (before) {
            for (qsizetype i = 0; i < before->count(); ++i)
                known.insert(urlHash(before->utf8At(i)));
        }
        leaveOutAcceptedUnlessChanged(index, urls.lastModified, urls.hashes,
                                      before ? &known : nullptr);
        massDeletion = addDeletions(index, everyUrl, urls.hashes, before);
        showLoaded(index);
    });
    if (!massDeletion.isEmpty())
        emit massDeletionHeld(massDeletion);
    emit loadFinished(true);
    // The box once the list is there: the rest of it goes as usual.
    if (!massDeletion.isEmpty())
        m_context.guard.run([&] { throw QuilloryError(massDeletion); });
}

// The pages the sitemap gave when this line's list last went through and gives no more are
// deletions, sent to engines that are told of them. Returns why none are sent when too many
// are gone at once (a generator's fault must never remove a site from an index).
// The line's snapshot, for lines whose engine is told of pages gone (nullopt: none kept).
std::optional<UrlList> InterfaceSelector::lastSnapshot(int index) const
{
    if (!m_context.history || m_context.engineFor(index).deletions() == PushEngine::Deletions::None)
        return std::nullopt;
    return m_context.history->snapshot(snapshotLine(index));
}

// The line as the history knows its snapshot: the engine's key and the sitemap, no secret.
QString InterfaceSelector::shownList(const InterfaceEntry& entry, const QString& appDir)
{
    return shownList(*PushEngines::forPushUrl(entry.PushUrl, appDir), entry);
}

QString InterfaceSelector::shownList(const PushEngine& engine, const InterfaceEntry& entry)
{
    return engine.masked(SitemapSource::shownName(entry.ListFileName));
}

QString InterfaceSelector::snapshotName(const QString& engineKey, const InterfaceEntry& entry)
{
    return engineKey + u'\t' + entry.ListFileName;
}

QString InterfaceSelector::snapshotLine(int index) const
{
    return snapshotName(historyKey(index), m_context.interfaces.entry(index));
}

QString InterfaceSelector::addDeletions(int index, const UrlList& everyUrl,
                                        const std::vector<std::uint64_t>& hashes,
                                        const std::optional<UrlList>& before)
{
    const PushEngine::Deletions told = m_context.engineFor(index).deletions();
    // A line that exists to remove pages never gets the live ones.
    const UrlList live = told == PushEngine::Deletions::Only ? UrlList() : m_context.pushList;
    if (!m_context.history || told == PushEngine::Deletions::None) {
        m_context.setPushList(live, index);
        return {};
    }
    const QString line = snapshotLine(index);
    std::vector<QByteArray> gone;
    if (before) {
        const std::unordered_set<std::uint64_t> now(hashes.begin(), hashes.end());
        for (qsizetype i = 0; i < before->count(); ++i) {
            const QByteArrayView url = before->utf8At(i);
            if (!url.isEmpty() && !now.contains(urlHash(url)))
                gone.push_back(url.toByteArray());
        }
    }
    const qsizetype known = before ? before->count() : 0;
    const qsizetype goneCount = qsizetype(gone.size());
    if (goneCount > MassDeletionMinimum && goneCount * 5 > known && !m_context.allowMassDeletion) {
        m_context.setPushList(live, index); // the snapshot stays as it was
        if (m_context.onDeletionHeld) {
            for (const QByteArray& url : gone)
                m_context.onDeletionHeld(QString::fromUtf8(url));
        }
        m_context.log.AddLogLine(tr(" 站点地图中%1条网址有%2条已消失,超过两成,未发送删除通知!")
                                     .arg(known)
                                     .arg(goneCount));
        return QStringLiteral("%1 of the %2 URLs the sitemap %3 gave last time are gone: no "
                              "deletion is sent (more than a fifth at once looks like a fault "
                              "of the sitemap; allow it with --allow-mass-delete)")
            .arg(goneCount)
            .arg(known)
            .arg(m_context.interfaces.entry(index).ListFileName);
    }
    m_context.setPushList(live.withDeletions(gone), index);
    m_context.pendingSnapshot = PushContext::Snapshot{line, everyUrl};
    if (goneCount > 0)
        m_context.log.AddLogLine(tr(" 站点地图中有%1条网址已消失,将通知删除").arg(goneCount));
    return {};
}

void InterfaceSelector::onSourceFailed(const QString& sourceReason)
{
    // The sitemap's address may carry the line's own secrets.
    const QString reason = m_context.engineFor(m_loadingIndex).masked(sourceReason);
    endLoading();
    // Also in the log: an unattended run goes on, and a box may stay unread for hours.
    m_context.log.AddLogLine(tr(" 站点地图读取失败:") + reason);
    emit loadFinished(false);
    m_context.guard.run([&] { throw QuilloryError(reason); });
}

QString InterfaceSelector::historyKey(int index) const
{
    return m_context.engineFor(index).key();
}

// A URL of a sitemap goes again when the site says it changed after it was last accepted.
// A page that was gone from the sitemap when it was last read (and told as deleted) and is
// back is new again: known holds what the sitemap gave then, when a snapshot is kept.
void InterfaceSelector::leaveOutAcceptedUnlessChanged(
    int index, const std::vector<qint64>& lastModified, const std::vector<std::uint64_t>& hashes,
    const std::unordered_set<std::uint64_t>* known)
{
    if (!m_context.history || m_context.skipAcceptedDays <= 0)
        return;
    const UrlList& list = m_context.pushList;
    const std::vector<qint64> acceptedAt = m_context.history->lastAcceptedWithin(
        historyKey(index), m_context.skipAcceptedDays, hashes);
    std::vector<char> keep(hashes.size());
    qsizetype leftOut = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        keep[i] = acceptedAt[i] == 0 || lastModified.at(i) > acceptedAt[i] ||
                  (known && !known->contains(hashes[i]));
        if (keep[i])
            continue;
        ++leftOut;
        if (m_context.onLeftOutAsAccepted)
            m_context.onLeftOutAsAccepted(list.at(qsizetype(i)), acceptedAt[i]);
    }
    if (leftOut == 0)
        return;
    m_context.pushList = list.kept(keep);
    m_context.log.AddLogLine(tr(" 已跳过%1条%2天内已被接受且此后未更新的网址")
                                 .arg(leftOut)
                                 .arg(m_context.skipAcceptedDays));
}

void InterfaceSelector::abortSourceRead()
{
    if (!isLoading())
        return;
    m_source->abort();
    m_source.reset();
    m_loadingIndex = -1;
    m_context.panel.setStepRunning(false);
}

void InterfaceSelector::selectLine(int index)
{
    const QString url = m_context.interfaces.url(index);
    PushPanel& panel = m_context.panel;
    if (index < 0 || index >= panel.interfaceItemCount() ||
        panel.interfaceItemUrl(index).compare(url, Qt::CaseInsensitive) != 0) {
        SelectInterfaceByUrl(url);
        return;
    }
    panel.selectInterfaceItem(index);
    m_context.guard.run([this] { jiekouChange(); });
}

void InterfaceSelector::SelectInterfaceByUrl(const QString& url)
{
    PushPanel& panel = m_context.panel;
    int found = -1;
    for (int i = 0; i < panel.interfaceItemCount() && found < 0; ++i) {
        if (panel.interfaceItemUrl(i).compare(url, Qt::CaseInsensitive) == 0)
            found = i;
    }
    panel.selectInterfaceItem(found);
    // Like the operator's choice, the change notification is dispatched on its own: an error
    // inside it is shown and the caller goes on.
    if (found >= 0)
        m_context.guard.run([this] { jiekouChange(); });
}
