#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class PushEngine;
class SitemapSource;
class UrlList;
struct InterfaceEntry;
struct PushContext;

// Reading the interface file into the selector, and choosing an interface: by the operator
// (jiekouChange) or by program (SelectInterfaceByUrl), which load its URL list.
//
// A list file is loaded at once. A sitemap is fetched in the background: until it has arrived
// no list is loaded, the choice cannot change (a choice meanwhile is refused and logged), and
// the list that arrives belongs to the interface line it was fetched for.
class InterfaceSelector : public QObject
{
    Q_OBJECT
public:
    static constexpr const char16_t* FileName = u"接口.txt";
    // Pages gone at once from a sitemap beyond which (and beyond a fifth of it) none is sent
    // as a deletion unless allowed.
    static constexpr qsizetype MassDeletionMinimum = 10;
    static constexpr const char* SampleInterfaceLine =
        "接口1|list.txt   这是接口的格式\u3000#配置后请删除此行!接口文件不能有空行及空格!";

    explicit InterfaceSelector(PushContext& context, QObject* parent = nullptr);
    ~InterfaceSelector() override;

    // The ASCII name read when 接口.txt is absent, for servers without a Chinese input method.
    static constexpr const char* AsciiFileName = "interfaces.txt";
    // The interface file of a folder (appDir with its trailing separator): `chosen` when given
    // (a path of the operator's), else 接口.txt, else interfaces.txt when only that exists.
    static QString interfaceFileIn(const QString& appDir, const QString& chosen = {});
    QString interfaceFilePath() const;
    // How the history names an interface line: without its secrets. With the line's engine
    // at hand, no other is made.
    static QString recordName(const InterfaceEntry& entry);
    static QString recordName(const PushEngine& engine, const InterfaceEntry& entry);
    // The line's list as the log and the summaries show it: without a password or the line's
    // own secrets.
    static QString shownList(const InterfaceEntry& entry, const QString& appDir);
    static QString shownList(const PushEngine& engine, const InterfaceEntry& entry);
    // How the history names what a line's sitemap gave, kept for finding pages gone.
    static QString snapshotName(const QString& engineKey, const InterfaceEntry& entry);

    // At start-up: reads the interface file, or on first use creates it with the sample line
    // and says so in the log (the new file is not read in this start).
    void prepareInterfaceFile();
    // Reads the interface file into the interface table and the selector.
    void jiazaijiekou();
    // The selector's change notification.
    void jiekouChange();
    // Loads the interface at the current index. When that fails, no list stays loaded.
    void xiala();
    // Whether xiala reads the interface file again first (the window: the operator may have
    // changed it). A push without a window reads it once per round instead.
    void setRereadsInterfaceFile(bool rereads) { m_rereadsInterfaceFile = rereads; }
    // Selects the first item whose push URL equals url (ignoring case) and runs the change
    // handler as a choice of the operator would; with no such item nothing is selected.
    void SelectInterfaceByUrl(const QString& url);
    // The run's own choice of the line at index (the next one in rotation, or the same one
    // again): that line while it still has the push URL the table holds for it, so that two
    // lines with one push URL are both reached; else, like SelectInterfaceByUrl, the first
    // line with that URL.
    void selectLine(int index);
    // Ends the fetching of a sitemap that is being loaded (the window closes, a signal came):
    // nothing is loaded, nothing is reported.
    void abortSourceRead();
    // A sitemap is being fetched for the interface at loadingIndex().
    bool isLoading() const { return m_loadingIndex >= 0; }
    int loadingIndex() const { return m_loadingIndex; }

signals:
    // A list that was being fetched has arrived (loaded) or could not be read (the error is
    // shown after this signal).
    void loadFinished(bool loaded);
    // Pages gone from a sitemap were not sent as deletions: too many at once (why, in English).
    void massDeletionHeld(const QString& reason);

private:
    void loadCurrentInterface();
    void unloadList();
    void leaveOutRecentlyAccepted(int index);
    void startSitemapSource(int index, const QString& listName);
    void onSourceFinished();
    void onSourceFailed(const QString& sourceReason);
    void endLoading();
    void showLoaded(int index);
    void leaveOutAcceptedUnlessChanged(int index, const std::vector<qint64>& lastModified,
                                       const std::vector<std::uint64_t>& hashes,
                                       const std::unordered_set<std::uint64_t>* known);
    QString historyKey(int index) const;
    void showListStart();
    std::optional<UrlList> lastSnapshot(int index) const;
    QString snapshotLine(int index) const;
    QString addDeletions(int index, const UrlList& everyUrl,
                         const std::vector<std::uint64_t>& hashes,
                         const std::optional<UrlList>& before);

    PushContext& m_context;
    bool m_rereadsInterfaceFile = true;
    std::unique_ptr<SitemapSource> m_source;
    int m_loadingIndex = -1; // the interface whose sitemap is being fetched
};
