#pragma once

#include <QCoreApplication>
#include <QObject>

#include <functional>

// Shows a test every event the application delivers while the probe lives, before its receiver
// sees it; the probe never takes one away.
class EventProbe : public QObject
{
public:
    using Seen = std::function<void(QObject *watched, QEvent *event)>;

    explicit EventProbe(Seen seen) : m_seen(std::move(seen)) { QCoreApplication::instance()->installEventFilter(this); }
    ~EventProbe() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        m_seen(watched, event);
        return false;
    }

private:
    Seen m_seen;
};
