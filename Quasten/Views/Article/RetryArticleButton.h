#pragma once

#include "Library/Article.h"
#include "Views/Controls/SymbolButton.h"

class ArticleRetry;
class LibraryStore;

// Asks the reading service to fetch an article again, or to organise its knowledge again. Shown
// only while one of the two failed; disabled from the click until the store's retry (and the
// refresh after it) has finished. Owners hand it newer copies of the article through setArticle,
// which keeps a running retry.
class RetryArticleButton : public SymbolButton
{
    Q_OBJECT

public:
    RetryArticleButton(const Article &article, LibraryStore *store, QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article);
    bool isRetrying() const;

    // Whether an article has something to retry.
    static bool applies(const Article &article);

Q_SIGNALS:
    void retryingChanged(bool retrying);

private:
    void render();

    Article m_article;
    ArticleRetry *m_retry;
};
