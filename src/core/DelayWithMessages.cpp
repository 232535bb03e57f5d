/*
 * Waits in a nested event loop until a single-shot timer quits it after ms milliseconds.
 */
#include "core/DelayWithMessages.h"

#include <QEventLoop>
#include <QTimer>

void DelayWithMessages(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
