#include "Web/LockedWebPage.h"

#include <utility>

namespace {

// What a link opened with Ctrl, Shift or the middle button gets in place of a new window. The
// engine navigates the new window to the link: that one navigation goes to the owner's policy as
// the link activation it is, and nothing is ever loaded here. The reader's page runs no script of
// its own (its security policy), so there only a user's link click asks for a window.
class LinkCatcher : public QWebEnginePage
{
public:
    LinkCatcher(QWebEngineProfile *profile, LockedWebPage::Policy policy, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_policy(std::move(policy))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (const LockedWebPage::Policy policy = std::exchange(m_policy, nullptr); policy && isMainFrame)
            policy(url, NavigationTypeLinkClicked, true);
        deleteLater();
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    LockedWebPage::Policy m_policy;
};

} // namespace

LockedWebPage::LockedWebPage(QWebEngineProfile *profile, Policy policy, NewWindows newWindows, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_policy(std::move(policy))
    , m_newWindows(newWindows)
{
}

bool LockedWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!m_policy)
        return false;
    // A copy: the policy may hand a link to the owner, which may replace the reader meanwhile.
    const Policy policy = m_policy;
    return policy(url, type, isMainFrame);
}

QWebEnginePage *LockedWebPage::createWindow(WebWindowType)
{
    if (!m_policy || m_newWindows == NewWindows::Refused)
        return nullptr;
    // Parented to this page, so one whose navigation never comes goes with the page.
    return new LinkCatcher(profile(), m_policy, this);
}

void LockedWebPage::javaScriptAlert(const QUrl &, const QString &) { }

bool LockedWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool LockedWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList LockedWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void LockedWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) { }
