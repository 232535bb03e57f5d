#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs a real event loop until the condition holds or the time is up; true when it holds.
// QTest::qWait and the QTRY_ macros sleep between rounds of events, which starves the embedded
// browser: its own work runs on this thread too.
inline bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(5);
    if (!condition())
        loop.exec();
    return condition();
}
