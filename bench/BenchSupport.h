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

// Watches the turns of the event loop while work runs it, and which turn a signal fired in: the
// main-thread slice that did the marked work, with whatever else ran in the same turn.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_probe.setInterval(0);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { turn(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_marked = 0;
        m_inMarked = false;
        m_probe.start();
    }
    // Called from a slot of the signal to be watched.
    void mark() { m_inMarked = true; }
    void stop()
    {
        turn();
        m_probe.stop();
    }
    // The longest turn, and the longest turn in which mark() was called, in milliseconds.
    double longest() const { return m_longest / 1e6; }
    double marked() const { return m_marked / 1e6; }

private:
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        if (m_inMarked)
            m_marked = std::max(m_marked, now - m_last);
        m_inMarked = false;
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_probe;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_marked = 0;
    bool m_inMarked = false;
};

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
