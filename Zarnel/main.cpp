// The entry point. A second process of the user's hands its argument (the browser sign-in's
// callback address, or a link to collect) to the running instance and exits.
#include "App/ZarnelApp.h"
#include "Reader/ReaderWebView.h"
#include "Window/CollectLinkCommand.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (CollectLinkCommand::requested(argc, argv))
        return CollectLinkCommand::main(argc, argv);
    // These must come before the application object.
    ReaderWebView::registerSchemes();
    ReaderWebView::followAccessibility();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The settings file and the Wayland app id follow these names: never rename them.
    QCoreApplication::setOrganizationName(u"Zarnel"_s);
    QCoreApplication::setApplicationName(u"zarnel"_s);
    QGuiApplication::setDesktopFileName(u"zarnel"_s);
    QGuiApplication::setApplicationDisplayName(u"澜筑 · Ostrel Vemmick"_s);
    return ZarnelApp::main();
}
