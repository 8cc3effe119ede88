#pragma once

#include "Library/Article.h"
#include "Pages/RowList.h"
#include "Window/PelloryState.h"

#include <QList>
#include <QPointer>

class ArticleRow;
class LibraryStore;
class QLabel;
class QPushButton;

// A list of articles in uniform rows (RowList), or the empty state when there are none. The row
// widgets take newer copies of their articles in place, and busy rows (retrying, or with their
// editor open) keep their place.
class ArticleRows : public RowList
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

    // The distance from one row's top to the next: the row and its divider.
    static int stride();
    static constexpr int dividerHeight = 1;

    // Row widgets that exist now, in no particular order.
    QList<ArticleRow *> rowWidgets() const;
    // The row widget showing the article at `index`; null when none exists now.
    ArticleRow *rowAt(int index) const;

    QLabel *emptyMessage() const { return m_message; }
    QPushButton *captureButton() const { return m_capture; }

    QString itemName(int index) const override;
    QString itemDescription(int index) const override;
    void activateItem(int index) override;
    QList<QWidget *> rowParts(QWidget *row) const override;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    QWidget *createRow() override;
    void showItem(QWidget *row, int index) override;
    bool isRowBusy(QWidget *row) const override;
    QList<QWidget *> rowControls(QWidget *row) const override;
    int rowHeight() const override;
    int rowGap() const override { return dividerHeight; }
    int emptyHeight() const override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString secondLine(const Article &article) const;
    void activate(const Article &article);
    void renderEmpty();
    void recolour();
    void renderLines();
    void renderNarrow();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    bool m_showingPosition;
    QString m_emptyText;
    QList<Article> m_articles;

    QWidget *m_empty;
    QLabel *m_message;
    QPushButton *m_capture;
};
