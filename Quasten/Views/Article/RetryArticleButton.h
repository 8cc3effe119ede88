#pragma once

#include "Library/Article.h"
#include "Views/Controls/SymbolButton.h"

#include <QCoro/QCoroTask>
#include <QPointer>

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
    bool isRetrying() const { return m_retrying; }

    // Whether an article has something to retry.
    static bool applies(const Article &article);

Q_SIGNALS:
    void retryingChanged(bool retrying);

private:
    void retry();
    void setRetrying(bool retrying);
    void render();
    // Runs detached: it may outlive the button, and catches everything itself.
    static QCoro::Task<> run(QPointer<RetryArticleButton> button, QPointer<LibraryStore> store, QString articleId);

    Article m_article;
    QPointer<LibraryStore> m_store;
    bool m_retrying = false;
};
