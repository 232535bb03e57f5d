#pragma once

#include <QObject>

class QSocketNotifier;

// Ends every running event loop on SIGTERM or SIGINT, so the program shuts down as if its
// window were closed and releases its instance lock, also while a message box is open.
//
// A signal handled before the main event loop runs (a box during start-up) cannot end that
// loop: the caller asks wasRequested() before starting it.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    // quit false: only emits received(); the owner ends the program its own way.
    explicit QuitOnSignal(QObject* parent = nullptr, bool quit = true);
    ~QuitOnSignal() override;

    bool wasRequested() const { return m_requested; }

signals:
    void received();

private:
    bool m_requested = false;
    QSocketNotifier* m_notifier = nullptr;
};
