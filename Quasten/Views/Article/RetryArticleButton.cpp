#include "Views/Article/RetryArticleButton.h"

#include "Library/LibraryStore.h"

using namespace Qt::StringLiterals;

RetryArticleButton::RetryArticleButton(const Article &article, LibraryStore *store, QWidget *parent)
    : SymbolButton(u"arrow.clockwise"_s, parent)
    , m_article(article)
    , m_store(store)
{
    connect(this, &QAbstractButton::clicked, this, &RetryArticleButton::retry);
    render();
}

bool RetryArticleButton::applies(const Article &article)
{
    return article.status == ArticleStatus::Failed || article.knowledgeStatus == "failed"_L1;
}

void RetryArticleButton::setArticle(const Article &article)
{
    if (m_article == article)
        return;
    m_article = article;
    render();
}

void RetryArticleButton::render()
{
    setObjectName(u"retry-"_s + m_article.id);
    setAccessibleName(m_article.status == ArticleStatus::Failed ? u"重试获取"_s : u"重试整理"_s);
    setEnabled(!m_retrying);
    // Hidden, it takes no room in its row.
    if (!applies(m_article))
        setVisible(false);
    else if (isHidden() && parentWidget())
        setVisible(true);
    else if (isHidden())
        // Showing a button without a parent would open it as a window: it shows with the parent
        // it is put into instead.
        setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

void RetryArticleButton::setRetrying(bool retrying)
{
    if (m_retrying == retrying)
        return;
    m_retrying = retrying;
    setEnabled(!retrying);
    Q_EMIT retryingChanged(retrying);
}

void RetryArticleButton::retry()
{
    if (m_retrying || !m_store)
        return;
    setRetrying(true);
    run(QPointer<RetryArticleButton>(this), m_store, m_article.id);
}

QCoro::Task<> RetryArticleButton::run(QPointer<RetryArticleButton> button, QPointer<LibraryStore> store, QString articleId)
{
    try {
        if (store)
            co_await store->retry(articleId);
    } catch (...) {
        // The store reports its own failures in statusMessage; nothing else is expected here.
    }
    if (button)
        button->setRetrying(false);
}
