/*
 * Runs one store retry at a time and signals its start and its end.
 */
#include "Views/Article/ArticleRetry.h"

#include "Library/LibraryStore.h"

ArticleRetry::ArticleRetry(LibraryStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

void ArticleRetry::start(const QString &articleId)
{
    if (m_retrying || !m_store)
        return;
    // Set before run, which may finish at once and clear it again.
    setRetrying(true);
    run(QPointer<ArticleRetry>(this), m_store, articleId);
}

void ArticleRetry::setRetrying(bool retrying)
{
    if (m_retrying == retrying)
        return;
    m_retrying = retrying;
    Q_EMIT retryingChanged(retrying);
}

// Static and taking its arguments by value, so the coroutine keeps its own copies if this object
// is destroyed during the wait.
QCoro::Task<> ArticleRetry::run(QPointer<ArticleRetry> retry, QPointer<LibraryStore> store, QString articleId)
{
    try {
        if (store)
            co_await store->retry(articleId);
    } catch (...) {
        // The store reports its own failures in statusMessage; nothing else is expected here.
    }
    if (retry)
        retry->setRetrying(false);
}
