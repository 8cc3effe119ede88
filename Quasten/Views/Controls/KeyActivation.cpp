#include "Views/Controls/KeyActivation.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {

// One filter for all buttons; it keeps no state of its own.
class ActivationFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled() || !KeyActivation::isActivationKey(*key))
            return false;
        // The focused button comes before a window shortcut on the same key.
        event->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            button->click();
        return true;
    }
};

ActivationFilter *filter()
{
    static QPointer<ActivationFilter> shared;
    if (!shared)
        shared = new ActivationFilter(QCoreApplication::instance());
    return shared;
}

} // namespace

namespace KeyActivation {

void install(QAbstractButton *button)
{
    button->installEventFilter(filter());
}

bool isActivationKey(const QKeyEvent &event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace KeyActivation
