#pragma once

#include <QWebEnginePage>

#include <functional>

// The one web page the program shows or captures: every navigation is put to the owner's policy,
// and nothing ever opens a window, a dialog or a file picker (the defaults would show them on
// screen and wait in a nested event loop). Console output of the page never reaches our log.
class LockedWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using Policy = std::function<bool(const QUrl &, NavigationType, bool isMainFrame)>;

    // What a request for a new window becomes.
    enum class NewWindows {
        // Refused: there is no frame of ours to load it into.
        Refused,
        // Its one navigation goes to the policy as the link activation it is; nothing is loaded.
        AsLinks,
    };

    LockedWebPage(QWebEngineProfile *profile, Policy policy, NewWindows newWindows, QObject *parent = nullptr);

    // Refuses everything from now on.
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
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber, const QString &sourceID) override;

private:
    Policy m_policy;
    NewWindows m_newWindows;
};
