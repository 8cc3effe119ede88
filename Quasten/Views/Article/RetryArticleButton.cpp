#include "Views/Article/RetryArticleButton.h"

#include "Views/Article/ArticleRetry.h"

using namespace Qt::StringLiterals;

RetryArticleButton::RetryArticleButton(const Article &article, LibraryStore *store, QWidget *parent)
    : SymbolButton(u"arrow.clockwise"_s, parent)
    , m_article(article)
    , m_retry(new ArticleRetry(store, this))
{
    connect(this, &QAbstractButton::clicked, this, [this] { m_retry->start(m_article.id); });
    connect(m_retry, &ArticleRetry::retryingChanged, this, [this](bool retrying) {
        setEnabled(!retrying);
        Q_EMIT retryingChanged(retrying);
    });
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
    setEnabled(!m_retry->isRetrying());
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

bool RetryArticleButton::isRetrying() const
{
    return m_retry->isRetrying();
}
