#pragma once

#include "core/NetworkSettings.h"
#include "push/InterfaceTable.h"
#include "push/UrlList.h"

#include <QString>

#include <functional>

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
    PushHistory* history = nullptr; // accepted URLs are recorded when set
    int skipAcceptedDays = 0;       // > 0: lists leave out URLs accepted within these days
    NetworkSettings network{};      // for fetching sitemaps named as lists
    // Told of each URL of a sitemap left out as accepted (when) and not changed since.
    std::function<void(const QString& url, qint64 acceptedAt)> onLeftOutAsAccepted{};
};
