#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class BookAccountSection;

class CaptureSheet;
class LibraryStore;
class LinkService;
class PelloryState;
class QDialog;
class QWidget;

// The window's two sheets, window-modal dialogs opened with open() (a nested event loop would
// re-enter the window's coroutines): the capture sheet and the sign-in sheet with the account
// panel. They follow the state's `presentingCapture` and `showingLogin`, and a link handed over by
// another program asks for one of them, once no sheet is open. Sheets open only while the window is
// shown: a window whose library was just replaced never opens one.
class PellorySheets : public QObject
{
    Q_OBJECT

public:
    // `window` is the window content the sheets belong to and the context of their handlers.
    PellorySheets(PelloryState *state, QWidget *window);
    ~PellorySheets() override;

    CaptureSheet *captureSheet() const;
    QDialog *signInSheet() const;
    BookAccountSection *accountPanel() const;

    // The window appeared: opens a requested sheet and takes up a waiting link.
    void windowShown();

private:
    void render();
    void linkArrived();
    void captureClosed();
    void signInClosed();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QPointer<LinkService> m_links;
    QWidget *m_window;
    QPointer<CaptureSheet> m_capture;
    // The link the open capture sheet was given.
    std::optional<QString> m_captureLink;
    // The control that had the keyboard when the capture sheet opened: it has it again when the
    // sheet closes.
    QPointer<QWidget> m_captureOpener;
    QPointer<QDialog> m_signIn;
    QPointer<BookAccountSection> m_account;
};
