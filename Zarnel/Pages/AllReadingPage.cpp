/*
 * Lists the articles in progress under a search field that narrows them by title or author. The
 * query lives in the shared state, not in the field: typing calls setQuery, and the list is drawn
 * again when the state reports queryChanged. New articles and new reading progress in the store
 * lead to the same render(), which fetches query and articles from the state afresh.
 */
#include "Pages/AllReadingPage.h"

#include "Core/FoldedTerm.h"
#include "Library/LibraryStore.h"
#include "Pages/ArticleRows.h"
#include "Pages/FieldFocus.h"
#include "Window/PelloryState.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AllReadingPage::AllReadingPage(PelloryState *state, LibraryStore *store, QWidget *parent)
    : ListingPage(u"全部在读"_s, parent), m_state(state), m_store(store)
{
    setObjectName(u"all-reading-page"_s);
    m_filter = new QLineEdit(column());
    m_filter->setObjectName(u"reading-search"_s);
    m_filter->setPlaceholderText(u"搜索标题或作者"_s);
    m_filter->setAccessibleName(u"搜索标题或作者"_s);
    content()->addWidget(m_filter);
    m_rows = new ArticleRows(state, store, true, column());
    m_rows->setAccessibleName(u"全部在读"_s);
    m_rows->setScrollArea(this);
    content()->addWidget(m_rows);
    m_focus = new FieldFocus(state, this);
    m_focus->bind(m_filter, PelloryState::Field::reading());
    m_focus->bindRows(m_rows);

    // textEdited fires for the user's typing but not for setText, so render() can write the field
    // without calling back into setQuery.
    connect(m_filter, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_state)
            m_state->setQuery(text);
    });
    if (m_state) {
        connect(m_state, &PelloryState::queryChanged, this, &AllReadingPage::render);
        connect(m_state, &PelloryState::narrowChanged, this, &ListingPage::setNarrow);
        setNarrow(m_state->narrow());
    }
    if (m_store) {
        connect(m_store, &LibraryStore::articlesChanged, this, &AllReadingPage::render);
        connect(m_store, &LibraryStore::progressChanged, this, &AllReadingPage::render);
    }
    render();
}

QList<Article> AllReadingPage::filtered(const QList<Article> &reading, const QString &query)
{
    const QString term = query.trimmed();
    if (term.isEmpty())
        return reading;
    const FoldedTerm folded(term);
    QList<Article> result;
    for (const Article &article : reading) {
        if (folded.occursIn(article.title) || folded.occursIn(article.author))
            result.append(article);
    }
    return result;
}

void AllReadingPage::render()
{
    const QString query = m_state ? m_state->query() : QString();
    // setText moves the cursor to the end and drops the undo history even for equal text, so a
    // query that came from typing must not be written back.
    if (m_filter->text() != query)
        m_filter->setText(query);
    // A query of blanks alone filters nothing, so it counts as no query here just as in
    // filtered().
    m_rows->setEmptyText(query.trimmed().isEmpty() ? u"目前没有在读文章"_s : u"没有匹配的在读文章"_s);
    m_rows->setArticles(m_state ? filtered(m_state->reading(), query) : QList<Article>());
}
