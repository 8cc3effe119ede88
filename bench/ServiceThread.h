#pragma once

#include "FakeReadingService.h"

#include <QObject>
#include <QThread>

#include <functional>

// The fake reading service answering from a thread of its own: its encoding of the library is the
// service's work, not the store's, and must not be counted as such. Everything done to the service
// goes through run(), on its thread.
class ServiceThread
{
public:
    ServiceThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        run([this] {
            m_service = new FakeReadingService(QStringLiteral("bench-token"));
            m_listening = m_service->listen();
        });
    }
    ~ServiceThread()
    {
        run([this] { delete m_service; });
        m_thread.quit();
        m_thread.wait();
    }
    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

    // Runs `work` on the service's thread and returns once it is done.
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }
    bool listening() const { return m_listening; }
    FakeReadingService &service() const { return *m_service; }

private:
    QThread m_thread;
    QObject m_anchor;
    FakeReadingService *m_service = nullptr;
    bool m_listening = false;
};
