#include "Views/Controls/AccessibleRole.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;

namespace {

const char *const roleProperty = "quastenAccessibleRole";
const char *const hiddenProperty = "quastenAccessibleHidden";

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

    int childCount() const override { return hidden() ? 0 : QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        return hidden() ? nullptr : QAccessibleWidget::child(index);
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
};

// Qt asks every factory about every object, the web engine's own among them; those are built
// without the type information UndefinedBehaviorSanitizer's vptr check reads, so a call on one
// is reported though nothing is wrong.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (!object->property(roleProperty).isValid() && !object->property(hiddenProperty).toBool())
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

} // namespace AccessibleRole
