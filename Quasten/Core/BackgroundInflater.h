#pragma once

#include <QByteArray>
#include <QFuture>

#include <memory>

// Inflates a compressed body on a worker thread as its bytes arrive. Inflating is the dear half of
// taking in a compressed answer: an honest library inflates twenty to forty times, a hostile answer
// a thousand times, and the pages of the body are first written as it inflates. On the main thread
// one slice of compressed bytes held the event loop for hundreds of milliseconds, and an answer
// inflating past the bound for many seconds. The worker inflates what it is handed in order and
// stops once the body holds more than the bound, so memory stays where the bound puts it; at most a
// window of compressed bytes waits for it.
//
// Used from one thread; the worker is internal.
class BackgroundInflater
{
public:
    enum class State { Going, TooLarge, Broken };

    explicit BackgroundInflater(qint64 limit);
    // Tells the worker to stop and returns at once; what it inflated is let go of on a worker.
    ~BackgroundInflater();
    BackgroundInflater(const BackgroundInflater &) = delete;
    BackgroundInflater &operator=(const BackgroundInflater &) = delete;

    // False while a window of compressed bytes waits to be inflated: `idle` tells when to hand
    // over more.
    bool acceptsMore() const;
    void feed(QByteArray compressed);
    // Finishes once everything handed over is inflated, or inflating stopped; finished when the
    // worker has nothing to do.
    QFuture<void> idle() const;

    // Gives the body up: the worker stops within one piece of input, and `idle` finishes then.
    void stop();

    // What the worker found so far: too large or no valid stream ends it.
    State state() const;
    // Once idle: the stream came to its end (or nothing came at all).
    bool complete() const;
    // Once idle: the inflated body; the inflater is empty after.
    QByteArray take();

private:
    struct Shared;
    static void drain(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    QFuture<void> m_running;
};
