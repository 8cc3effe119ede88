#include "Core/ReceivingBuffer.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {
// Smaller room is taken as it comes: a few faults cost less than handing work to a worker.
constexpr qsizetype preparedFrom = 4 << 20;
// How far ahead of the appended bytes room is made ready, and how much one run of the worker makes
// ready: the owner waits for a run at most.
constexpr qsizetype window = 8 << 20;
constexpr qsizetype run = 2 << 20;
// The worker tells its progress this often, so the owner can go on before a run is over.
constexpr qsizetype step = 256 << 10;
// The smallest page there is: a write every this many bytes reaches every page.
constexpr qsizetype page = 4096;
constexpr qsizetype unbounded = std::numeric_limits<qsizetype>::max();
} // namespace

struct ReceivingBuffer::Progress {
    // Where the room made ready ends.
    std::atomic<qsizetype> ready {0};
    std::atomic<bool> stop {false};
};

ReceivingBuffer::ReceivingBuffer() = default;

ReceivingBuffer::~ReceivingBuffer()
{
    stopPreparing();
}

void ReceivingBuffer::reserve(qsizetype length)
{
    if (length <= m_bytes.capacity())
        return;
    stopPreparing();
    m_bytes.reserve(length);
    if (length < preparedFrom)
        return;
    m_reserved = length;
    m_progress = std::make_shared<Progress>();
    m_progress->ready.store(m_bytes.size(), std::memory_order_relaxed);
    prepareAhead();
}

qsizetype ReceivingBuffer::appendable()
{
    if (!m_reserved)
        return unbounded;
    const qsizetype ready = m_progress->ready.load(std::memory_order_acquire);
    if (ready >= m_reserved && m_preparing.isFinished()) {
        stopPreparing();
        return unbounded;
    }
    prepareAhead();
    // One byte short of the room made ready: the byte array writes its terminator after its end.
    return std::max<qsizetype>(0, ready - m_bytes.size() - 1);
}

QFuture<void> ReceivingBuffer::roomReady() const
{
    return m_preparing;
}

char *ReceivingBuffer::grow(qsizetype count)
{
    const qsizetype had = m_bytes.size();
    m_bytes.resize(had + count);
    return m_bytes.data() + had;
}

void ReceivingBuffer::shrink(qsizetype count)
{
    m_bytes.resize(m_bytes.size() - std::min(count, m_bytes.size()));
}

QByteArray ReceivingBuffer::take()
{
    stopPreparing();
    return std::exchange(m_bytes, {});
}

void ReceivingBuffer::prepareAhead()
{
    if (!m_preparing.isFinished())
        return;
    const qsizetype from = m_progress->ready.load(std::memory_order_acquire);
    if (from >= m_reserved || from - m_bytes.size() > window - run)
        return;
    const qsizetype to = std::min(m_reserved, from + run);
    // The room past the end is the byte array's own allocation; what is written there now is
    // overwritten by the bytes appended later.
    char *const room = m_bytes.data();
    m_preparing = QtConcurrent::run([progress = m_progress, room, from, to] {
        volatile char *const bytes = room;
        for (qsizetype at = from; at < to;) {
            if (progress->stop.load(std::memory_order_relaxed))
                return;
            const qsizetype end = std::min(to, at + step);
            for (qsizetype byte = at; byte < end; byte += page)
                bytes[byte] = 0;
            bytes[end - 1] = 0;
            progress->ready.store(end, std::memory_order_release);
            at = end;
        }
    });
}

void ReceivingBuffer::stopPreparing()
{
    if (m_progress)
        m_progress->stop.store(true, std::memory_order_relaxed);
    m_preparing.waitForFinished();
    m_preparing = {};
    m_progress.reset();
    m_reserved = 0;
}
