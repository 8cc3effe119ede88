// The window's tasks: polling the library, the check on activation, the Apple ID check.
#include "Window/PelloryState.h"

#include "Core/CancelToken.h"
#include "Core/DetachedTask.h"
#include "Core/TaskClock.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

std::chrono::milliseconds PelloryState::pollInterval(const QList<Article> &articles)
{
    for (const Article &article : articles) {
        if (article.status == ArticleStatus::Pending
            || (article.status == ArticleStatus::Ready && article.knowledgeStatus == "pending"_L1))
            return fastPolling;
    }
    return slowPolling;
}

PelloryState::Phase PelloryState::phaseOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Phase::Active;
    case Qt::ApplicationInactive:
        return Phase::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    return Phase::Background;
}

void PelloryState::start()
{
    if (m_started)
        return;
    // The application's state, not window activation: our own sheets and the settings window keep
    // the application active while the main window is not.
    // qGuiApp casts blindly; a process without a graphical application (tests) has no state.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        setPhase(phaseOf(QGuiApplication::applicationState()));
        connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setPhase(phaseOf(state)); });
    }
    m_started = true;
    if (m_store) {
        connect(m_store, &LibraryStore::serviceURLChanged, this, &PelloryState::restartPolling);
        connect(m_store, &LibraryStore::tokenChanged, this, &PelloryState::restartPolling);
    }
    restartPolling();
    restartActivation();
}

void PelloryState::restartPolling()
{
    if (m_polling)
        m_polling->cancel();
    m_polling = std::make_unique<CancelToken>();
    poll(m_store, m_clock, *m_polling);
}

void PelloryState::restartActivation()
{
    if (m_activation)
        m_activation->cancel();
    m_activation = std::make_unique<CancelToken>();
    activate(m_store, m_phase, *m_activation);
}

void PelloryState::appleIDRevoked()
{
    if (m_store)
        runDetached(m_store->accounts().checkAppleAuthorization());
}

QCoro::Task<> PelloryState::poll(QPointer<LibraryStore> store, TaskClock *clock, CancelToken cancel)
{
    try {
        if (!store || store->token().isEmpty())
            co_return;
        co_await store->refresh();
        while (!cancel.isCancelled() && store) {
            co_await clock->sleep(pollInterval(store->articles()), cancel);
            if (cancel.isCancelled() || !store)
                co_return;
            co_await store->refresh();
        }
    } catch (...) {
        // Cancelled, or the store went; refresh itself never throws and reports in its status text.
    }
}

QCoro::Task<> PelloryState::activate(QPointer<LibraryStore> store, Phase phase, CancelToken cancel)
{
    try {
        if (phase != Phase::Active || !store)
            co_return;
        co_await store->accounts().checkAppleAuthorization();
        if (cancel.isCancelled() || !store || store->token().isEmpty())
            co_return;
        co_await store->refresh();
    } catch (...) {
        // Both calls report their own problems through the store's status text.
    }
}
