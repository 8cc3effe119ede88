#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <memory>

class BrowserLauncher;
class InstanceChannel;
class SignInCompletion;

// One browser sign-in: opens the authorization page in the user's browser and waits until the
// browser comes back to the `zarnel:` callback address, which a second `zarnel` process hands over
// through the single-instance channel. The desktop tells nobody when the browser tab is closed, so
// the waiting panel offers a cancel control that finishes the sheet with the cancellation.
//
// `open` returns exactly once: the first `finish` resolves it and every later one, and every later
// callback, finds nothing waiting.
class MicrosoftSheet : public QObject
{
    Q_OBJECT

public:
    // `launcher` and `channel` must outlive the sheet.
    MicrosoftSheet(QWidget *anchor, BrowserLauncher &launcher, InstanceChannel *channel, QObject *parent = nullptr);
    ~MicrosoftSheet() override;

    QWidget *anchor() const { return m_anchor; }
    bool isWaiting() const { return m_completion != nullptr; }

    // The callback address, or the error the sheet was finished with (Cancellation when cancelled).
    QCoro::Task<QUrl> open(QUrl url);
    void finish(QUrl address);
    void finish(std::exception_ptr error);

private:
    void resolve(std::variant<QUrl, std::exception_ptr> result);

    QPointer<QWidget> m_anchor;
    BrowserLauncher &m_launcher;
    std::shared_ptr<SignInCompletion> m_completion;
};
