// The entry point. A second process of the user's hands its argument (the browser sign-in's
// callback address, or a link to collect) to the running instance and exits.
#include "App/ApplicationShell.h"
#include "App/ZarnelApp.h"
#include "Reader/ReaderWebView.h"
#include "Window/CollectLinkCommand.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (CollectLinkCommand::requested(argc, argv))
        return CollectLinkCommand::main(argc, argv);
    // These must come before the application object.
    ReaderWebView::registerSchemes();
    ReaderWebView::followAccessibility();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ApplicationShell::install(application);
    return ZarnelApp::main();
}
