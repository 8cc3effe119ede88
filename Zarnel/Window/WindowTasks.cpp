/*
 * Runs two coroutines that nobody awaits: one refreshes the store again and again with a sleep
 * between, the other makes one authorization check and one refresh. A restart cancels the old
 * token before it starts a coroutine with a fresh one. The coroutines hold their own token copy
 * and a guarded store pointer, never the WindowTasks, so they test both again after a wait.
 */
#include "Window/WindowTasks.h"

#include "Core/CancelToken.h"
#include "Core/TaskClock.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"

using namespace Qt::StringLiterals;

WindowTasks::WindowTasks(LibraryStore *store, TaskClock &clock)
    : m_store(store), m_clock(&clock)
{
}

WindowTasks::~WindowTasks()
{
    cancel();
}

void WindowTasks::cancel()
{
    if (m_polling)
        m_polling->cancel();
    if (m_activation)
        m_activation->cancel();
}

std::chrono::milliseconds WindowTasks::pollInterval(const QList<Article> &articles)
{
    // The first waiting article decides: one pending among many gives 2 s, an empty list 12 s.
    for (const Article &article : articles) {
        if (article.status == ArticleStatus::Pending
            || (article.status == ArticleStatus::Ready && article.knowledgeStatus == "pending"_L1))
            return fastPolling;
    }
    return slowPolling;
}

void WindowTasks::restartPolling()
{
    if (m_polling)
        m_polling->cancel();
    m_polling = std::make_unique<CancelToken>();
    poll(m_store, m_clock, *m_polling);
}

void WindowTasks::restartActivation(bool active)
{
    if (m_activation)
        m_activation->cancel();
    m_activation = std::make_unique<CancelToken>();
    activate(m_store, active, *m_activation);
}

QCoro::Task<> WindowTasks::poll(QPointer<LibraryStore> store, TaskClock *clock, CancelToken cancel)
{
    try {
        // Without a key the task ends here instead of waiting; a key set later needs another
        // restartPolling().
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

QCoro::Task<> WindowTasks::activate(QPointer<LibraryStore> store, bool active, CancelToken cancel)
{
    try {
        if (!active || !store)
            co_return;
        co_await store->accounts().checkAppleAuthorization();
        // The key is tested only here, so the check above runs without one too.
        if (cancel.isCancelled() || !store || store->token().isEmpty())
            co_return;
        co_await store->refresh();
    } catch (...) {
        // Both calls report their own problems through the store's status text.
    }
}
