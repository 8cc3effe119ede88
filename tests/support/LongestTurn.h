#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

// The longest stretch in milliseconds in which the event loop did not turn while `work` ran (which
// must run the event loop to show anything but one stretch): what typing and scrolling waited for.
inline qint64 longestTurn(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start();
    work();
    return std::max(longest, clock.elapsed() - last);
}
