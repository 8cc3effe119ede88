#pragma once

#include <QString>

#include <functional>

class QWidget;

// Pictures of views for people to look at: each view is drawn in the light and in the dark
// appearance and saved next to the test program.
namespace WidgetGrabs {

// Runs `body` in the light appearance, then in the dark one, and goes back to light.
void inBothAppearances(const std::function<void(bool dark)> &body);

// Saves `widget` as "<name>-light.png" or "<name>-dark.png" in the test program's folder.
bool save(QWidget &widget, const QString &name, bool dark);

} // namespace WidgetGrabs
