#pragma once

#include "Share/SharedItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// The shared items of a `tavisk` run: one item per command-line argument, or standard input.
class CommandLineItems
{
public:
    // The arguments after the program's name, copied as given. Take them before QApplication
    // exists: it removes the options it knows ("-reverse", "-style x", ...) from argv, and here
    // they may well be shared text.
    static QStringList copy(int argc, const char *const *argv);

    // One item for one argument: an absolute URL of any scheme but "file" is a URL; a "file:" URL
    // or the path of an existing file gives that file's attachments (SharedFile); anything else is
    // plain text.
    static SharedItem item(const QString &argument);

    // The items of `arguments`; with none, the text on `input` when it is open and no terminal.
    static QList<SharedItem> items(const QStringList &arguments, int input);
};
