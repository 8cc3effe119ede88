#pragma once

#include "Library/Article.h"
#include "Pages/ListingPage.h"

#include <QPointer>

class ArticleRows;
class FieldFocus;
class LibraryStore;
class PelloryState;
class QLineEdit;

// Every article in progress, newest progress first, with a filter field over titles and authors.
class AllReadingPage : public ListingPage
{
    Q_OBJECT

public:
    AllReadingPage(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);

    QLineEdit *filterField() const { return m_filter; }
    ArticleRows *rows() const { return m_rows; }

    // The articles of `reading` whose title or author contains the filter text (blanks around it
    // dropped), case- and diacritic-insensitively; all of them for an empty filter.
    static QList<Article> filtered(const QList<Article> &reading, const QString &query);

private:
    void render();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QLineEdit *m_filter;
    ArticleRows *m_rows;
    FieldFocus *m_focus;
};
