#pragma once

#include "core/ToolkitTimer.h"

#include <QObject>
#include <QStringList>

// The state of the site link collector: the links gathered so far (CollectedList), the index
// of the next page to visit (CrawlCursor) and the timer that chains the steps (zhua).
class LinkCrawl : public QObject
{
    Q_OBJECT
public:
    static constexpr int StepPauseMs = 500;

    explicit LinkCrawl(QObject* parent = nullptr);

    const QStringList& CollectedList() const { return m_collected; }
    int CrawlCursor() const { return m_cursor; }
    ToolkitTimer& zhua() { return m_zhua; }

    // Empties the collected links; the cursor is never reset.
    void clearCollected() { m_collected.clear(); }
    void setTimerScale(double scale) { m_zhua.setScale(scale); }

private:
    QStringList m_collected;
    int m_cursor = 0;
    ToolkitTimer m_zhua;
};
