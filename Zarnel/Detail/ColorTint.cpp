/*
 * Writes a colour into a widget's own palette, at the call and again at each appearance change.
 */
#include "Detail/ColorTint.h"

#include "Views/Theme/Appearance.h"

#include <QWidget>

namespace {
void set(QWidget *widget, const ReadingColor &colour, QPalette::ColorRole role, bool dark)
{
    QPalette palette = widget->palette();
    const QColor value = colour.resolve(dark);
    // The disabled group keeps the colour it had.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, role, value);
    widget->setPalette(palette);
}
} // namespace

void ColorTint::apply(QWidget *widget, const ReadingColor &colour, QPalette::ColorRole role)
{
    Appearance &appearance = Appearance::shared();
    set(widget, colour, role, appearance.isDark());
    // The widget is the connection's context, so its destruction ends the updates.
    QObject::connect(&appearance, &Appearance::changed, widget,
        [widget, colour, role](bool dark) { set(widget, colour, role, dark); });
}
