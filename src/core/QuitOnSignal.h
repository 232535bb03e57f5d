#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop normally on SIGTERM or SIGINT, so the program shuts down as if its window
// were closed and releases its instance lock.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};
