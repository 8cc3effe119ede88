/*
 * Records accessibility events through a plain function that Qt calls back, which finds the living
 * recorder by one file-wide pointer. The constructor sets that pointer and installs the handler,
 * and the destructor undoes both, so one recorder works at a time: a second one takes the pointer
 * over. Call switchOn() first, as without active accessibility there is nothing to record. The
 * queries filter the recorded list and keep its order of arrival.
 */
#include "AccessibleEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
AccessibleEvents *recording = nullptr;
} // namespace

bool AccessibleEvents::switchOn()
{
    if (QAccessible::isActive())
        return true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    // The bus launcher of the desktop's accessibility packages keeps the switch a screen reader
    // turns on; Qt listens to it.
    QDBusMessage set = QDBusMessage::createMethodCall(
        u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    // Set takes its value as a D-Bus variant, so the bool is wrapped; a bare bool would give the
    // call another signature.
    set << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage answer = session.call(set, QDBus::Block, 20000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return false;
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000);
}

AccessibleEvents::AccessibleEvents()
{
    recording = this;
    QAccessible::installUpdateHandler(&AccessibleEvents::handle);
}

AccessibleEvents::~AccessibleEvents()
{
    QAccessible::installUpdateHandler(nullptr);
    recording = nullptr;
}

void AccessibleEvents::handle(QAccessibleEvent *event)
{
    if (!recording)
        return;
    Event recorded;
    recorded.type = event->type();
    // The object may be gone when a test looks, which nulls this pointer, so name, visibility and
    // state are copied now.
    recorded.object = event->object();
    if (QObject *object = event->object()) {
        recorded.objectName = object->objectName();
        if (object->isWidgetType())
            recorded.visible = static_cast<QWidget *>(object)->isVisible();
    }
    // Without a valid interface the role stays NoRole, and announcements() passes the event over.
    if (QAccessibleInterface *shown = event->accessibleInterface(); shown && shown->isValid()) {
        recorded.role = shown->role();
        recorded.name = shown->text(QAccessible::Name);
        recorded.description = shown->text(QAccessible::Description);
        recorded.state = shown->state();
    }
    // The type check makes the cast valid: state changes come as this subclass.
    if (event->type() == QAccessible::StateChanged)
        recorded.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
    recording->m_events.append(recorded);
}

QList<AccessibleEvents::Event> AccessibleEvents::of(QAccessible::Event type, const QString &objectName) const
{
    QList<Event> result;
    for (const Event &event : m_events) {
        if (event.type == type && (objectName.isEmpty() || event.objectName == objectName))
            result.append(event);
    }
    return result;
}

QList<AccessibleEvents::Event> AccessibleEvents::announcements() const
{
    QList<Event> result;
    for (const Event &event : m_events) {
        if (event.type == QAccessible::NameChanged && event.role == QAccessible::StatusBar)
            result.append(event);
    }
    return result;
}
