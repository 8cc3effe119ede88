#pragma once

#include <QString>
#include <QWebEngineScript>

// The script every reader page gets: the web channel client, the page script and its keyboard
// selection, injected once when the document has been parsed, in the main frame only, into the
// application's isolated world. The page's own scripts (none are allowed) could never reach the channel there. The
// application's side registers an object named "reader" on the page's web channel for that world;
// the script calls its `postMessage(message)` with each message, and the application calls
// `readerAppearance` and `readerPage` with runJavaScript in the same world.
class ReaderPageScript
{
public:
    static QString source();
    static QWebEngineScript script();
};
