#pragma once

#include "core/NetworkSettings.h"
#include "push/engines/PushEngine.h"
#include "push/run/InterfaceTable.h"
#include "push/run/RunProgress.h"
#include "push/sources/UrlList.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ActivityLog;
class HandlerGuard;
class MessageBoxes;
class PushHistory;
class PushPanel;

// What the pieces of the push subsystem share: the window's side (panel, log, boxes, error
// guard) and the push state (interfaces, current index, the loaded list).
struct PushContext
{
    PushPanel& panel;
    ActivityLog& log;
    MessageBoxes& boxes;
    const HandlerGuard& guard;
    QString appDir; // with trailing separator

    InterfaceTable interfaces;
    int currentIndex = 0;
    UrlList pushList;
    RunProgress progress{};
    // The interface line pushList was read for: a list is pushed only to the line it belongs
    // to, never to one chosen while it was being read.
    InterfaceEntry pushListOwner{};
    int pushListOwnerIndex = -1;
    quint64 pushListLoads = 0;      // counts the lists loaded, to tell one from the next
    PushHistory* history = nullptr; // accepted URLs are recorded when set
    // What a line's sitemap gave this time, kept in the history once its list went through
    // (the next read finds the pages gone since by it).
    struct Snapshot
    {
        QString line;
        UrlList urls;
    };
    std::optional<Snapshot> pendingSnapshot{};
    // More than a fifth of a sitemap gone at once is sent as deletions only when allowed.
    bool allowMassDeletion = false;
    int skipAcceptedDays = 0;  // > 0: lists leave out URLs accepted within these days
    NetworkSettings network{}; // for fetching sitemaps named as lists
    // Told of each URL of a sitemap left out as accepted (when) and not changed since.
    std::function<void(const QString& url, qint64 acceptedAt)> onLeftOutAsAccepted{};
    // Told of each page gone from a sitemap whose deletion is held (too many gone at once).
    std::function<void(const QString& url)> onDeletionHeld{};
    QString interfaceFile{}; // the operator's own interface file; empty: the folder's
    // Each interface line's engine, for the whole run, by push URL (see engineFor).
    QHash<QString, std::shared_ptr<PushEngine>> engines{};

    // The engine of the line at index, or of a push URL: made the first time it is asked for
    // and kept for the run, so that what it learned (a key file found good, a token) serves
    // every list of its line. A line whose push URL changed gets an engine of its own.
    PushEngine& engineFor(int index) { return *sharedEngineFor(interfaces.url(index)); }
    PushEngine& engineFor(const QString& pushUrl) { return *sharedEngineFor(pushUrl); }
    // The same, shared, for whoever holds it past another call: once more push URLs were seen
    // than any interface file holds, the kept engines are let go.
    std::shared_ptr<PushEngine> sharedEngineFor(const QString& pushUrl);

    void setPushList(UrlList list, int ownerIndex)
    {
        pushList = std::move(list);
        ++pushListLoads;
        pendingSnapshot.reset();
        pushListOwnerIndex = ownerIndex;
        pushListOwner = interfaces.entry(ownerIndex);
    }
    void clearPushList()
    {
        pushList = UrlList();
        pushListOwnerIndex = -1;
        pushListOwner = {};
        pendingSnapshot.reset();
    }
    // The counters' boxes show the run's progress.
    void showProgress();
    // What the operator typed into a counter's box while the run waited is where the run goes
    // on from. Throws QuilloryError for a text that is not a whole number.
    void adoptTypedProgress();
    // Whether the loaded list was read for the current interface line as it stands now.
    bool pushListBelongsToCurrent() const
    {
        const InterfaceEntry& current = interfaces.entry(currentIndex);
        return pushListOwnerIndex == currentIndex && pushListOwner.PushUrl == current.PushUrl &&
               pushListOwner.ListFileName == current.ListFileName;
    }
};
