#pragma once

// What every benchmark measures with: the median of repeated runs, the time one piece of work
// takes, and the longest stretch in which the main thread could not turn its event loop.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace Bench {

// The middle value (the upper one of an even count); zero for no values.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds `work` took.
inline double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// `work` as a whole and the longest gap between two turns of the event loop while it ran: what
// typing and scrolling would have waited for. `work` must run the event loop to see anything but
// one long stall.
struct Stall {
    double total = 0;
    double longest = 0;
};

inline Stall measureStall(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start();
    work();
    probe.stop();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    return Stall {end / 1e6, longest / 1e6};
}

// Runs `reference` and `work` alternately `rounds` times, so that a machine that speeds up or slows
// down during the run moves both alike; the medians of each, and of their ratios.
struct Paired {
    double reference = 0;
    double work = 0;
    double ratio = 0;
};

inline Paired interleaved(int rounds, const std::function<double()> &reference, const std::function<double()> &work)
{
    std::vector<double> references, works, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double r = reference();
        const double w = work();
        references.push_back(r);
        works.push_back(w);
        ratios.push_back(r > 0 ? w / r : 0);
    }
    return Paired {median(references), median(works), median(ratios)};
}

} // namespace Bench
