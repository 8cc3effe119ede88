/*
 * Switches the shared appearance around a callback and writes pictures of widgets to disk.
 */
#include "WidgetGrabs.h"

#include "Views/Theme/Appearance.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace WidgetGrabs {

void inBothAppearances(const std::function<void(bool dark)> &body)
{
    for (const bool dark : {false, true}) {
        Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
        // Widgets take a new application palette from posted events.
        QCoreApplication::sendPostedEvents();
        body(dark);
    }
    // Light is set again so that code run afterwards does not inherit the dark palette.
    Appearance::shared().setMode(Appearance::Mode::Light);
    QCoreApplication::sendPostedEvents();
}

bool save(QWidget &widget, const QString &name, bool dark)
{
    // For the name "list" and dark set, the file is "list-dark.png"; an existing one is
    // overwritten.
    const QString path = QCoreApplication::applicationDirPath() + u'/' + name + (dark ? u"-dark"_s : u"-light"_s)
        + u".png"_s;
    return widget.grab().save(path);
}

} // namespace WidgetGrabs
