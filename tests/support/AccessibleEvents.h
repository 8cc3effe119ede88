#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

// What assistive technology is told, as it happens: every accessibility event of the process with
// what its object said about itself at that moment, recorded by an update handler in place of the
// desktop's accessibility bus.
//
// Qt sends events only while accessibility is in use, that is on a display whose accessibility bus
// is switched on, as a running screen reader does: switchOn() does that for the test's D-Bus session
// (the test runs on an X display of its own).
class AccessibleEvents
{
public:
    struct Event {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        QString objectName;
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString description;
        QAccessible::State state;
        // For a state change: which states changed.
        QAccessible::State changed;
        bool visible = false;
    };

    // Switches the session's accessibility on and waits until Qt uses it; false when there is no
    // accessibility bus or no display that serves it.
    static bool switchOn();

    AccessibleEvents();
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents &) = delete;
    AccessibleEvents &operator=(const AccessibleEvents &) = delete;

    const QList<Event> &all() const { return m_events; }
    void clear() { m_events.clear(); }
    // The events of one type about objects of that name (all names when empty).
    QList<Event> of(QAccessible::Event type, const QString &objectName = {}) const;
    // The name changes of status lines: what a screen reader reads out unasked.
    QList<Event> announcements() const;

private:
    static void handle(QAccessibleEvent *event);

    QList<Event> m_events;
};
