#pragma once

#include "Detail/DetailPage.h"
#include "Library/Article.h"

#include <QPointer>

class ArticleRetry;
class LibraryStore;
class QLabel;
class QPushButton;
class SymbolLabel;

// Where the capture of a saved link stands, shown instead of the reader while its text is not
// ready: a heading for the status, the title, the saved address as a link, then "重试" for a failed
// capture, "阅读正文" once the text has arrived, or a note that the service is still fetching, and
// the store's latest status message.
//
// The window hands the page each newer copy of its article through setArticle; the page updates its
// widgets in place, so a running retry keeps its disabled button across the library's polls.
class ArticleStatusView : public DetailPage
{
    Q_OBJECT

public:
    ArticleStatusView(const Article &article, LibraryStore *store, QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article);
    bool isRetrying() const;

    // The heading for an article's status.
    static QString heading(const ArticleStatus &status);

Q_SIGNALS:
    void retryingChanged(bool retrying);
    // "阅读正文": the text has arrived and the reader should open on it.
    void openRequested(const Article &article);

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void renderLink();

    Article m_article;
    QPointer<LibraryStore> m_store;
    ArticleRetry *m_retryCall;

    QLabel *m_heading;
    QLabel *m_title;
    QLabel *m_link = nullptr;
    QLabel *m_failure;
    QPushButton *m_retry;
    QPushButton *m_read;
    SymbolLabel *m_waiting;
    QLabel *m_message;
};
