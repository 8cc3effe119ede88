#include "Views/Controls/AccessibleRole.h"

#include <QAbstractButton>
#include <QEvent>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;

namespace {

const char *const roleProperty = "quastenAccessibleRole";
const char *const hiddenProperty = "quastenAccessibleHidden";
const char *const selectedProperty = "quastenAccessibleSelected";
const char *const statusProperty = "quastenAccessibleStatus";

void announceName(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// A status line that appears in its window is read: its text is news to whoever did not see it
// come. (One that is shown with its window is met as the window is read.)
class StatusAppearance : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShowToParent || !watched->isWidgetType())
            return false;
        auto *line = static_cast<QWidget *>(watched);
        if (line->isVisible() && !line->property(statusProperty).toString().isEmpty())
            announceName(line);
        return false;
    }
};

// Reads the role and whether it is hidden from the widget each time, so a second call of set()
// applies to an interface already made.
class RoleInterface : public QAccessibleWidget
{
public:
    explicit RoleInterface(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }

    QAccessible::Role role() const override
    {
        const QVariant role = widget()->property(roleProperty);
        return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden()) {
            state.invisible = true;
            state.focusable = false;
            return state;
        }
        if (const QVariant selected = widget()->property(selectedProperty); selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
            state.checkable = false;
            state.checked = false;
            return state;
        }
        const QAccessible::Role shown = role();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget());
            button && button->isCheckable()
            && (shown == QAccessible::PageTab || shown == QAccessible::ListItem)) {
            state.selectable = true;
            state.selected = button->isChecked();
            state.checkable = false;
            state.checked = false;
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (hidden())
            return {};
        switch (kind) {
        case QAccessible::Name:
            if (const QVariant status = widget()->property(statusProperty); status.isValid())
                return status.toString();
            if (!widget()->accessibleName().isEmpty() || widget()->isWindow())
                return QAccessibleWidget::text(kind);
            if (const auto *label = qobject_cast<const QLabel *>(widget()))
                return label->textFormat() == Qt::PlainText ? label->text()
                                                             : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget()))
                return QString(button->text()).replace(u"&&"_s, u"&"_s);
            return QAccessibleWidget::text(kind);
        case QAccessible::Description:
            return widget()->accessibleDescription();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    int childCount() const override { return leaf() ? 0 : QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        return leaf() ? nullptr : QAccessibleWidget::child(index);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<const QAbstractButton *>(widget()) && !hidden())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        auto *button = qobject_cast<QAbstractButton *>(widget());
        if (button && name == pressAction()) {
            if (button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool hidden() const { return widget()->property(hiddenProperty).toBool(); }
    // Left out, or a status line whose name says what its children show.
    bool leaf() const { return hidden() || widget()->property(statusProperty).isValid(); }
};

// Qt asks every factory about every object, the web engine's own among them; those are built
// without the type information UndefinedBehaviorSanitizer's vptr check reads, so a call on one
// is reported though nothing is wrong.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (!object->property(roleProperty).isValid() && !object->property(hiddenProperty).toBool()
        && !object->property(selectedProperty).isValid() && !object->property(statusProperty).isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget *>(object));
}

void adopt(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // An interface may have been made before (setting an accessible name makes one): it is dropped
    // and made again through the factory.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<RoleInterface *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace

namespace AccessibleRole {

void set(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(roleProperty, int(role));
    adopt(widget);
}

void hide(QWidget *widget)
{
    widget->setProperty(hiddenProperty, true);
    adopt(widget);
}

bool setSelected(QWidget *widget, bool selected)
{
    const QVariant was = widget->property(selectedProperty);
    if (was.isValid() && was.toBool() == selected)
        return false;
    widget->setProperty(selectedProperty, selected);
    if (!was.isValid()) {
        adopt(widget);
        return selected;
    }
    QAccessibleEvent event(widget, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
    return true;
}

bool isSelected(const QWidget *widget)
{
    return widget->property(selectedProperty).toBool();
}

void setStatusText(QWidget *line, const QString &text)
{
    const QVariant was = line->property(statusProperty);
    if (!was.isValid()) {
        line->setProperty(roleProperty, int(QAccessible::StatusBar));
        line->setProperty(statusProperty, text);
        line->installEventFilter(new StatusAppearance(line));
        adopt(line);
        return;
    }
    if (was.toString() == text)
        return;
    line->setProperty(statusProperty, text);
    if (line->isVisible())
        announceName(line);
}

} // namespace AccessibleRole
