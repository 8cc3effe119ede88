#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Gives this thread's event loop other work on every turn while it lives, as the application's main
// thread has: each turn spends `milliseconds` before the loop goes on.
class BusyTurns
{
public:
    explicit BusyTurns(int milliseconds)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [milliseconds] {
            QElapsedTimer spent;
            spent.start();
            while (spent.elapsed() < milliseconds) {
            }
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};
