#include "Core/BackgroundInflater.h"

#include "Core/ContentDecoder.h"
#include "Core/ReleaseOnWorker.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace {
// Compressed bytes that may wait for the worker. The reader stops taking bytes from the connection
// meanwhile, and Qt then stops reading from it.
constexpr qint64 window = 4 << 20;
// The worker inflates this much compressed input at a time and looks whether it should stop in
// between: a piece of a hostile stream inflates a thousandfold, so one piece is at most a few
// megabytes of output after the call was given up.
constexpr qsizetype piece = 16 << 10;
} // namespace

struct BackgroundInflater::Shared {
    explicit Shared(qint64 bound)
        : limit(bound)
        , decoder(ContentDecoder::make())
    {
    }

    const qint64 limit;
    std::mutex mutex;
    // Under the mutex: what waits, its size in bytes, and whether a run of the worker takes it.
    std::deque<QByteArray> queue;
    qint64 queued = 0;
    bool running = false;
    std::atomic<State> state {State::Going};
    std::atomic<bool> stop {false};
    // Only the run that holds `running` touches these, and the owner once the worker is idle.
    std::unique_ptr<ContentDecoder> decoder;
    QByteArray body;
};

BackgroundInflater::BackgroundInflater(qint64 limit)
    : m_shared(std::make_shared<Shared>(limit))
{
}

BackgroundInflater::~BackgroundInflater()
{
    stop();
    // The last hold on what was inflated (up to the bound) goes on a worker, whether a run still
    // holds it or not: giving back that much memory is a stall of its own.
    releaseOnWorker(std::move(m_shared));
}

void BackgroundInflater::stop()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
    m_shared->queued = 0;
}

bool BackgroundInflater::acceptsMore() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->queued < window;
}

void BackgroundInflater::feed(QByteArray compressed)
{
    if (compressed.isEmpty() || m_shared->state.load() != State::Going)
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->queued += compressed.size();
        m_shared->queue.push_back(std::move(compressed));
        if (m_shared->running)
            return;
        m_shared->running = true;
    }
    m_running = QtConcurrent::run([shared = m_shared] { drain(shared); });
}

QFuture<void> BackgroundInflater::idle() const
{
    return m_running;
}

BackgroundInflater::State BackgroundInflater::state() const
{
    return m_shared->state.load();
}

bool BackgroundInflater::complete() const
{
    const std::lock_guard lock(m_shared->mutex);
    return !m_shared->running && m_shared->decoder->complete();
}

QByteArray BackgroundInflater::take()
{
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->running)
        return {};
    return std::exchange(m_shared->body, {});
}

void BackgroundInflater::drain(const std::shared_ptr<Shared> &shared)
{
    for (;;) {
        QByteArray compressed;
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->queue.empty() || shared->stop) {
                shared->running = false;
                return;
            }
            compressed = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        State found = State::Going;
        for (qsizetype at = 0; at < compressed.size() && found == State::Going && !shared->stop; at += piece) {
            const QByteArrayView input = QByteArrayView(compressed).sliced(at, std::min(piece, compressed.size() - at));
            if (!shared->decoder->feed(input, shared->body, shared->limit))
                found = State::Broken;
            else if (shared->body.size() > shared->limit)
                found = State::TooLarge;
        }
        // What was inflated is no answer once inflating failed; it is let go of here, on the
        // worker, once the owner can go on.
        QByteArray gone;
        const std::lock_guard lock(shared->mutex);
        shared->queued -= compressed.size();
        if (found != State::Going) {
            shared->state = found;
            gone = std::exchange(shared->body, {});
            shared->queue.clear();
            shared->queued = 0;
            shared->running = false;
            return;
        }
    }
}
