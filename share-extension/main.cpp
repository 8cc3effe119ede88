// The share helper: shows the sheet for the links handed over on the command line or standard input
// and exits with 0 once one is saved, with 1 when the sheet is closed.
#include "CommandLineItems.h"
#include "ShareRequest.h"
#include "ShareViewController.h"

#include <QApplication>
#include <QIcon>

#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Every argument is shared content. QApplication would take the options it knows out of argv
    // and act on them ("-reverse" flips the sheet, "-platform x" ends the program), so the
    // arguments are copied first and Qt is given none.
    CommandLineItems::keepStandardInput();
    const QByteArrayList arguments = CommandLineItems::copy(argc, argv);
    int qtArgc = 1;
    char programName[] = "tavisk";
    char *qtArgv[] = {programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QGuiApplication::setDesktopFileName(u"tavisk"_s);
    // The application's icon: the sheet saves into its library.
    QApplication::setWindowIcon(QIcon(u":/application/256/org.zarnel.Zarnel.png"_s));

    ShareRequest request(CommandLineItems::items(arguments, STDIN_FILENO));
    QObject::connect(&request, &ShareRequest::finished, &application, &QCoreApplication::exit);
    ShareViewController sheet(&request, ShareInbox::find());
    sheet.show();
    return application.exec();
}
