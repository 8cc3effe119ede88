#pragma once

#include <QWebEnginePage>

class CapturePolicy;

// The page of an off-screen capture: every navigation is put to the capture's policy, and nothing
// ever opens a window or a dialog (the defaults would show message boxes and file pickers on
// screen and wait in a nested event loop). Once detached it refuses everything.
class CapturePage : public QWebEnginePage
{
    Q_OBJECT
public:
    CapturePage(QWebEngineProfile *profile, CapturePolicy *policy);

    void detach() { m_policy = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(
        const QUrl &securityOrigin, const QString &message, const QString &defaultValue, QString *result) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList &oldFiles, const QStringList &acceptedMimeTypes) override;
    // The page's console output is the site's business and never reaches our log.
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber, const QString &sourceID) override;

private:
    CapturePolicy *m_policy;
};
