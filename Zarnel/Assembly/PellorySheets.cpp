#include "Assembly/PellorySheets.h"

#include "Library/LibraryStore.h"
#include "Pages/CaptureSheet.h"
#include "Views/Account/BookAccountSection.h"
#include "Views/Controls/FocusHandoff.h"
#include "Window/LinkService.h"
#include "Window/PelloryState.h"

#include <QDialog>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

PellorySheets::PellorySheets(PelloryState *state, QWidget *window)
    : QObject(window)
    , m_state(state)
    , m_store(state->store())
    , m_links(state->linkService())
    , m_window(window)
{
    connect(state, &PelloryState::presentingCaptureChanged, window, [this] { render(); });
    connect(state, &PelloryState::showingLoginChanged, window, [this] { render(); });
    if (m_links)
        connect(m_links, &LinkService::incomingChanged, window, [this] { linkArrived(); });
}

PellorySheets::~PellorySheets()
{
    // The sheets go with the window; their closing handlers must not run against a half-gone one.
    if (m_capture)
        m_capture->disconnect(this);
    if (m_signIn)
        m_signIn->disconnect(this);
}

CaptureSheet *PellorySheets::captureSheet() const
{
    return m_capture;
}

QDialog *PellorySheets::signInSheet() const
{
    return m_signIn;
}

BookAccountSection *PellorySheets::accountPanel() const
{
    return m_account;
}

void PellorySheets::windowShown()
{
    render();
    linkArrived();
}

void PellorySheets::linkArrived()
{
    if (!m_state || !m_links || !m_links->incoming() || !m_window->isVisible())
        return;
    // A sheet that is open stays; the link waits for it to close (captureClosed, signInClosed).
    if (m_capture || m_signIn)
        return;
    m_state->requestCapture();
}

void PellorySheets::render()
{
    if (!m_state || !m_window->isVisible())
        return;
    if (m_state->presentingCapture() && !m_capture && !m_signIn) {
        const QPointer<PelloryState> state(m_state);
        const QPointer<LibraryStore> store(m_store);
        m_captureLink = m_links ? m_links->incoming() : std::nullopt;
        m_capture = new CaptureSheet(m_store, m_captureLink,
            [state, store] {
                if (!state || !store)
                    return;
                state->setNotice(store->captureReceipt());
                state->select(Shelf::Home);
            },
            m_window);
        m_capture->setWindowModality(Qt::WindowModal);
        m_captureOpener = m_window->window()->focusWidget();
        connect(m_capture, &QDialog::finished, this, &PellorySheets::captureClosed);
        m_capture->open();
    } else if (!m_state->presentingCapture() && m_capture) {
        m_capture->reject();
    }
    if (m_state->showingLogin() && !m_signIn && !m_capture) {
        m_signIn = new QDialog(m_window);
        m_signIn->setObjectName(u"sign-in-sheet"_s);
        m_signIn->setWindowTitle(u"登录"_s);
        m_signIn->setWindowModality(Qt::WindowModal);
        m_account = new BookAccountSection(m_store, m_store ? m_store->serviceURL() : QString(), true, m_signIn);
        // Without the channel the browser's callback never reaches the waiting sign-in.
        m_account->setBrowserServices(nullptr, m_links ? m_links->channel() : nullptr);
        auto *layout = new QVBoxLayout(m_signIn);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_account);
        connect(m_account, &BookAccountSection::dismissRequested, m_signIn, &QDialog::accept);
        connect(m_signIn, &QDialog::finished, this, &PellorySheets::signInClosed);
        m_signIn->open();
    } else if (!m_state->showingLogin() && m_signIn) {
        m_signIn->reject();
    }
}

void PellorySheets::captureClosed()
{
    if (m_capture) {
        m_capture->disconnect(this);
        m_capture->deleteLater();
        m_capture = nullptr;
    }
    // The sheet dealt with the link it was opened with; one that arrived while it was open is still
    // to be shown.
    const std::optional<QString> shown = std::exchange(m_captureLink, std::nullopt);
    if (m_links && shown && m_links->incoming() == shown)
        m_links->clearIncoming();
    if (m_state)
        m_state->setPresentingCapture(false);
    // A saved link shows the home page: the control that opened the sheet may have gone with the
    // page it was on, and the page shown now is no place the user chose. The keyboard goes back to
    // the opener, else to the toolbar's "收藏链接", which stands for the same command.
    QWidget *top = m_window->window();
    QWidget *back = m_captureOpener;
    if (!back || !back->isVisibleTo(top) || !back->isEnabled())
        back = top->findChild<QWidget *>(u"capture"_s);
    if (back && back->isVisibleTo(top))
        FocusHandoff::give(back);
    m_captureOpener = nullptr;
    linkArrived();
}

void PellorySheets::signInClosed()
{
    if (m_signIn) {
        m_signIn->disconnect(this);
        m_signIn->deleteLater();
        m_signIn = nullptr;
        m_account = nullptr;
    }
    if (!m_state)
        return;
    m_state->setShowingLogin(false);
    if (!m_links || !m_links->incoming())
        return;
    if (m_store && !m_store->token().isEmpty() && !m_store->sessionExpired())
        m_state->setPresentingCapture(true);
    else
        m_links->clearIncoming();
}
