#pragma once

#include "Library/Article.h"
#include "Window/PelloryState.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class ArticleRow;
class LibraryStore;
class QLabel;
class QPushButton;
class QScrollArea;

// A list of articles in uniform rows, or the empty state when there are none. It never makes a
// widget per article: every row has the same height, so each row's place is known without laying
// out any text, and row widgets exist only for the part of the list inside the scroll area's
// viewport and one screen above and below it. Rows that scroll away are reused for others unless
// they are busy (focused, retrying, or with their editor open), which keep their place.
//
// New lists update in place by id: an article still listed keeps its row widget, which takes the
// new value. An id listed twice gets two rows.
class ArticleRows : public QWidget
{
    Q_OBJECT

public:
    // `showingPosition`: the second line shows the reading position, and the empty state neither
    // mentions queued captures nor offers the capture button (the all-reading page).
    ArticleRows(PelloryState *state, LibraryStore *store, bool showingPosition, QWidget *parent = nullptr);

    void setArticles(const QList<Article> &articles);
    const QList<Article> &articles() const { return m_articles; }
    // The message of an empty list, unless the queued-captures message replaces it.
    void setEmptyText(const QString &text);

    // The scroll area the list sits in (found among the ancestors when not set).
    void setScrollArea(QScrollArea *area);

    // The distance from one row's top to the next: the row and its divider.
    static int stride();
    static constexpr int dividerHeight = 1;

    // Row widgets that exist now, in no particular order.
    QList<ArticleRow *> rowWidgets() const;
    // The row widget showing the article at `index`; null when none exists now.
    ArticleRow *rowAt(int index) const;
    // The index of the first article with that id; -1 when none.
    int indexOf(const QString &id) const;
    // Scrolls the article's row into view and gives it the keyboard focus; false when not listed.
    bool focusRow(const QString &id);
    // How many row widgets were ever made (a measure for benchmarks and tests).
    int createdRows() const { return m_created; }

    QLabel *emptyMessage() const { return m_message; }
    QPushButton *captureButton() const { return m_capture; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An article's place in the list: its id and which of the entries with that id it is.
    using Key = QPair<QString, int>;

    int indexOfKey(const Key &key) const;
    void relayout();
    void place(ArticleRow *row, int index);
    ArticleRow *takeRow();
    void release(ArticleRow *row);
    void showInRow(ArticleRow *row, int index);
    QString secondLine(const Article &article) const;
    void activate(const Article &article);
    void renderEmpty();
    void recolour();
    void renderLines();
    void renderNarrow();
    void findScrollArea();
    void updateHeight();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    bool m_showingPosition;
    QString m_emptyText;
    QList<Article> m_articles;
    QList<Key> m_keys;
    // Index + 1 of the first entry of each id, and the index of every further entry.
    QHash<QString, int> m_first;
    QHash<Key, int> m_repeats;
    QHash<Key, ArticleRow *> m_live;
    QList<ArticleRow *> m_pool;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_viewport;
    int m_created = 0;

    QWidget *m_empty;
    QLabel *m_message;
    QPushButton *m_capture;
};
