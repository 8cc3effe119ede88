/*
 * Joins three bundled scripts into one text, read once per process, and wraps it for injection
 * into a page.
 */
#include "Reader/ReaderPageScript.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {
QString resourceText(const QString &path)
{
    QFile file(path);
    // A resource that cannot be opened adds nothing, without an error.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

QString ReaderPageScript::source()
{
    // The line feeds keep a file's unterminated last line from running into the next file.
    static const QString text = resourceText(u":/qtwebchannel/qwebchannel.js"_s) + u'\n'
        + resourceText(u":/reader/reader.js"_s) + u'\n' + resourceText(u":/reader/keyboard.js"_s);
    return text;
}

QWebEngineScript ReaderPageScript::script()
{
    QWebEngineScript script;
    script.setName(u"reader"_s);
    script.setSourceCode(source());
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}
