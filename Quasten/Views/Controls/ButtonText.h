#pragma once

#include <QString>

// Names from the service or the user on buttons and in menus. Qt reads "&" in a button's or an
// action's text as the mark of a shortcut letter: "R&D" would bind Alt+D and show as "RD" wherever
// the style draws the text. Doubled, "&" shows as written and binds nothing.
namespace ButtonText {

QString literal(const QString &text);

} // namespace ButtonText
