#include "Web/LockedWebPage.h"

#include <utility>

namespace {

// What a link opened with Ctrl, Shift or the middle button gets in place of a new window. The
// engine navigates the new window to the link: that one navigation goes to the reader's policy as
// the link activation it is, and nothing is ever loaded here. The page itself runs no script of
// its own (its security policy), so only a user's link click asks for a window.
class LinkCatcher : public QWebEnginePage
{
public:
    LinkCatcher(QWebEngineProfile *profile, ReaderWebPage::Policy policy, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_policy(std::move(policy))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (const ReaderWebPage::Policy policy = std::exchange(m_policy, nullptr); policy && isMainFrame)
            policy(url, NavigationTypeLinkClicked, true);
        deleteLater();
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    ReaderWebPage::Policy m_policy;
};

} // namespace

ReaderWebPage::ReaderWebPage(QWebEngineProfile *profile, Policy policy, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_policy(std::move(policy))
{
}

bool ReaderWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!m_policy)
        return false;
    // A copy: the policy may hand a link to the owner, which may replace the reader meanwhile.
    const Policy policy = m_policy;
    return policy(url, type, isMainFrame);
}

QWebEnginePage *ReaderWebPage::createWindow(WebWindowType)
{
    if (!m_policy)
        return nullptr;
    // Parented to this page, so one whose navigation never comes goes with the reader.
    return new LinkCatcher(profile(), m_policy, this);
}

void ReaderWebPage::javaScriptAlert(const QUrl &, const QString &) { }

bool ReaderWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool ReaderWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList ReaderWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void ReaderWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) { }
