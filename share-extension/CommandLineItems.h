#pragma once

#include "Share/SharedItem.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

// The shared items of a `tavisk` run: one item per command-line argument, or standard input.
// Arguments stay bytes until they are known to be text: a file's name need not be UTF-8, and
// turned into a QString and back it would name no file.
class CommandLineItems
{
public:
    // The arguments after the program's name, copied as given. Take them before QApplication
    // exists: it removes the options it knows ("-reverse", "-style x", ...) from argv, and here
    // they may well be shared text.
    static QByteArrayList copy(int argc, const char *const *argv);

    // Call first thing, before anything opens a file. Standard input closed when the program was
    // started (`tavisk <&-`) is opened on /dev/null: otherwise the next file the program opens (Qt's
    // event-loop wake-up, the display's connection) takes its number and would be read as the
    // shared text.
    static void keepStandardInput();

    // One item for one argument: an absolute URL of any scheme but "file" is a URL; a "file:" URL
    // or the path of an existing file gives that file's attachments (SharedFile); anything else is
    // plain text.
    static SharedItem item(const QByteArray &argument);

    // The items of `arguments`; with none, the text on `input` when it is open and no terminal.
    static QList<SharedItem> items(const QByteArrayList &arguments, int input);
};
