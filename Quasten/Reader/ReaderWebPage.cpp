/*
 * Puts each navigation request to the policy given at construction, and answers the page's
 * dialogs, file choosers and new windows itself, showing the user nothing.
 */
#include "Reader/ReaderWebPage.h"

ReaderWebPage::ReaderWebPage(QWebEngineProfile *profile, Policy policy, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_policy(std::move(policy))
{
}

bool ReaderWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Without a policy, every request is refused.
    if (!m_policy)
        return false;
    // A copy: the policy may hand a link to the owner, which may replace the reader meanwhile.
    const Policy policy = m_policy;
    return policy(url, type, isMainFrame);
}

QWebEnginePage *ReaderWebPage::createWindow(WebWindowType)
{
    // Null makes the engine drop the request for a window.
    return nullptr;
}

void ReaderWebPage::javaScriptAlert(const QUrl &, const QString &) { }

bool ReaderWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool ReaderWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    // Counts as Cancel: the script gets null, and the result string stays unwritten.
    return false;
}

QStringList ReaderWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void ReaderWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) { }
