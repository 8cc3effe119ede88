#include "Web/CapturePage.h"

#include "Web/CapturePolicy.h"

CapturePage::CapturePage(QWebEngineProfile *profile, CapturePolicy *policy)
    : QWebEnginePage(profile)
    , m_policy(policy)
{
}

bool CapturePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (!m_policy)
        return false;
    return m_policy->decide(url, isMainFrame ? CapturePolicy::Frame::Main : CapturePolicy::Frame::Sub, false);
}

QWebEnginePage *CapturePage::createWindow(WebWindowType)
{
    // A request for a new window has no frame of ours to load into: it is refused without ending
    // the capture.
    return nullptr;
}

void CapturePage::javaScriptAlert(const QUrl &, const QString &) { }

bool CapturePage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool CapturePage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList CapturePage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

void CapturePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) { }
