#pragma once

#include "Library/Article.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

class CoverArtwork;
class LibraryStore;
class OrganizeButton;
class QLabel;
class QToolButton;
class RetryArticleButton;

// The clickable part of an article row: cover, title (two lines at most) and the second line (two
// lines at most). It paints everything itself and has the same height for every article, so a
// list can place thousands of rows without laying out their texts.
class ArticleRowButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ArticleRowButton(QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article, const QString &secondLine);
    const QString &secondLine() const { return m_secondLine; }

    // The row's one height: the padding, and the larger of the cover and two lines of each text.
    static int rowHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    Article m_article;
    QString m_secondLine;
    CoverArtwork *m_artwork;
};

// One row of an article list: the row button, then (only in the wide window) the article's folder
// and its capture time, then the retry and organise buttons. Owners hand it newer copies of the
// article; the action buttons keep a running retry or an open editor across them.
class ArticleRow : public QWidget
{
    Q_OBJECT

public:
    ArticleRow(LibraryStore *store, QWidget *parent = nullptr);

    const Article &article() const { return m_button->article(); }
    // `secondLine` is the status text, or the reading position on the all-reading page.
    void setArticle(const Article &article, const QString &secondLine);
    void setNarrow(bool narrow);
    bool isNarrow() const { return m_narrow; }

    // Free to show another article: nothing in it has the focus, no retry runs, no editor is open.
    bool isIdle() const;

    ArticleRowButton *button() const { return m_button; }
    QToolButton *folderButton() const { return m_folder; }
    QLabel *timeLabel() const { return m_time; }
    RetryArticleButton *retryButton() const { return m_retry; }
    OrganizeButton *organizeButton() const { return m_organize; }

    static constexpr int folderWidth = 120;
    static constexpr int timeWidth = 94;

Q_SIGNALS:
    // The row button was pressed.
    void activated(const Article &article);
    // The folder button was pressed.
    void folderChosen(const QString &folder);
    // Whether the row may be recycled changed (retry or editor began or ended).
    void busyChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void renderExtras();
    void recolour();

    QPointer<LibraryStore> m_store;
    bool m_narrow = false;
    ArticleRowButton *m_button;
    QToolButton *m_folder;
    QLabel *m_time;
    RetryArticleButton *m_retry;
    OrganizeButton *m_organize;
};
