#pragma once

#include <QByteArray>
#include <QFuture>

#include <memory>

// A growing byte buffer for a large body, whose room is first written by a worker thread a little
// ahead of the bytes appended to it. The first write to each page of fresh memory is a fault, and
// where faults are dear (in a virtual machine 2-4 ms a megabyte, now and then 30-60 ms for a single
// megabyte) copying a whole library's answer into fresh memory held the main thread for that long,
// slice after slice. The owner appends only into room the worker is done with, so the two never
// write the same bytes. Only room reserved for an announced length is made ready, never more than a
// window past what was appended: an answer that announces more than it sends takes no more memory
// than it sent.
//
// Used from one thread; the worker is internal.
class ReceivingBuffer
{
public:
    ReceivingBuffer();
    // Waits for the worker, which may still be writing into the room.
    ~ReceivingBuffer();
    ReceivingBuffer(const ReceivingBuffer &) = delete;
    ReceivingBuffer &operator=(const ReceivingBuffer &) = delete;

    // Room for `length` bytes in all. Room for a small body is taken as it is; only a large one is
    // made ready ahead.
    void reserve(qsizetype length);
    // How many bytes may be appended now: zero while the worker is still making the next room
    // ready (`roomReady` tells when to ask again). Past the reserved room, any amount.
    qsizetype appendable();
    // Finishes once the room being made ready is; finished when none is.
    QFuture<void> roomReady() const;
    // Grows by `count` bytes, at most appendable(), and returns where they go. shrink() gives back
    // what was not filled.
    char *grow(qsizetype count);
    void shrink(qsizetype count);

    qsizetype size() const { return m_bytes.size(); }
    // Hands the bytes over; the buffer is empty after.
    QByteArray take();

private:
    struct Progress;
    void prepareAhead();
    // Stops making room ready, and waits until the worker has left the buffer.
    void stopPreparing();

    QByteArray m_bytes;
    // Reserved room being made ready; zero when none is.
    qsizetype m_reserved = 0;
    std::shared_ptr<Progress> m_progress;
    QFuture<void> m_preparing;
};
