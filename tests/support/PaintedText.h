#pragma once

#include <QStringList>

class QWidget;

// The texts a widget paints, in painting order: what a user reads on it, as the painter received it
// (a button's own text property may differ from what it draws).
namespace PaintedText {

QStringList of(QWidget &widget);

} // namespace PaintedText
