/*
 * Sets the process-wide names, the window icon and Qt's translators on the application object,
 * which also owns those translators.
 */
#include "App/ApplicationShell.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

void ApplicationShell::install(QApplication &application)
{
    QCoreApplication::setOrganizationName(u"Zarnel"_s);
    QCoreApplication::setApplicationName(u"zarnel"_s);
    QGuiApplication::setDesktopFileName(u"zarnel"_s);
    QGuiApplication::setApplicationDisplayName(u"澜筑 · Ostrel Vemmick"_s);
    QApplication::setWindowIcon(icon());
    loadQtTranslations(application);
}

QIcon ApplicationShell::icon()
{
    QIcon icon;
    // One file per size, so 48 gives ":/application/48/org.zarnel.Zarnel.png".
    for (const int size : {48, 128, 256})
        icon.addFile(u":/application/%1/org.zarnel.Zarnel.png"_s.arg(size), QSize(size, size));
    return icon;
}

bool ApplicationShell::loadQtTranslations(QApplication &application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Turns true once either catalogue is installed, so true does not prove that both are.
    bool loaded = false;
    // qtbase holds the widgets' texts; qtwebengine the reader page's own menu.
    for (const QString &catalogue : {u"qtbase_zh_CN"_s, u"qtwebengine_zh_CN"_s}) {
        // installTranslator takes no ownership, so the application as parent keeps the translator
        // alive while in use.
        auto *translator = new QTranslator(&application);
        if (translator->load(catalogue, folder) && QCoreApplication::installTranslator(translator)) {
            loaded = true;
        } else {
            // Without this, a failed translator would linger as the application's child.
            delete translator;
        }
    }
    return loaded;
}
