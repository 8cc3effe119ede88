#pragma once

class QApplication;
class QIcon;

// What the program sets on its application object before any window exists: its names, the icon
// every window carries, and Qt's own texts in Simplified Chinese like all of ours.
namespace ApplicationShell {

// Names (the settings file, the desktop entry and the Wayland app id follow them: never rename),
// the window icon, and Qt's translations.
void install(QApplication &application);

// The application icon from the program's own resources: the desktop's icon theme may not hold it.
QIcon icon();

// Loads Qt's own translations (the context menus of text fields, the buttons of standard dialogs)
// for Simplified Chinese, whatever the desktop's language: the interface is Chinese throughout.
// False when they are not installed; Qt's English texts then stay.
bool loadQtTranslations(QApplication &application);

} // namespace ApplicationShell
