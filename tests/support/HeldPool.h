#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Holds the shared thread pool, where the reader writes its pages, until released: a page asked
// for meanwhile waits to be written.
class HeldPool
{
public:
    HeldPool()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        pool->start([this] {
            m_started.release();
            m_held.acquire();
        });
        m_started.acquire();
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_held.release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }

private:
    int m_threads = 0;
    bool m_released = false;
    QSemaphore m_started;
    QSemaphore m_held;
};
