#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"
#include "Library/CollectionFilter.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ArticleRows;
class FieldFocus;
class IconLine;
class LibrarySearchResults;
class LibraryStore;
struct LibraryHit;
class ListingPage;
class PelloryState;
class QAction;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The library shelf: its title and search field above; below them the queued and status lines and
// the articles of the chosen collection, or, while a search term is set, the search results view,
// which scrolls itself and fills the rest of the page.
class LibraryPage : public QWidget
{
    Q_OBJECT

public:
    LibraryPage(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);
    ~LibraryPage() override;

    QLineEdit *searchField() const { return m_search; }
    QAction *clearAction() const { return m_clear; }
    ArticleRows *rows() const { return m_rows; }
    LibrarySearchResults *results() const { return m_results; }
    ListingPage *listing() const { return m_listing; }
    // The page title the window shows: "全部收藏", or the collection's title.
    QString title() const;

    // The collection's articles, newest capture first.
    static QList<Article> collection(const QList<Article> &articles, const CollectionFilter &filter);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void renderRows();
    void renderQuery();
    void renderNarrow();
    void restartFocusRequest();
    void openHit(const LibraryHit &hit);
    // Focuses the search field after one turn of the event loop, unless cancelled meanwhile.
    static QCoro::Task<> requestFocus(QPointer<PelloryState> state, CancelToken cancel);

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QWidget *m_header;
    // The column of title, field and lines inside the header, as wide as the listing's column.
    QWidget *m_head;
    QVBoxLayout *m_headLayout;
    QLabel *m_title;
    ListingPage *m_listing;
    QLineEdit *m_search;
    QAction *m_clear;
    IconLine *m_queued;
    IconLine *m_status;
    ArticleRows *m_rows;
    QWidget *m_resultsFrame;
    LibrarySearchResults *m_results;
    FieldFocus *m_focus;
    std::optional<CancelToken> m_focusRequest;
};
