#pragma once

#include "Library/Article.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class CoverArtwork;
class CoverThumbnails;
class QPainter;

// The picture that stands for an article: a thumbnail of its first downloaded picture that decodes,
// else (and until it is decoded) a landscape drawn from its title and author, the same on every
// launch and device. It fills the frame its container gives it and is decoration only: no focus and
// no accessible name, the row or card around it carries the text.
class ArticleCover : public QWidget
{
    Q_OBJECT

public:
    explicit ArticleCover(QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article);
    // On the continue-reading shelf: a larger thumbnail, and the sun further right.
    bool isLarge() const { return m_large; }
    void setLarge(bool large);
    // The loader to ask instead of the shared one.
    void setThumbnails(CoverThumbnails *loader);
    // The decoded thumbnail; null while the landscape shows.
    QImage artwork() const;

    // Paints a cover into `rect`: `artwork` scaled to fill it (centred, the overflow cut off), else
    // the landscape. Cards and rows that paint themselves call it with their own thumbnail. The
    // landscape's background follows the appearance of `appearanceOf`, else of the widget painted
    // on, else of the application.
    static void paint(QPainter &painter, const QRectF &rect, const Article &article, bool large, const QImage &artwork,
        const QWidget *appearanceOf = nullptr);

    // The landscape's inputs: a hash of the display title and author, the colour it picks from the
    // table and the phase of the hills.
    static quint32 seed(const Article &article);
    static int colourIndex(const Article &article);
    static QColor colour(const Article &article);
    static int hillPhase(const Article &article);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Article m_article;
    bool m_large = false;
    CoverArtwork *m_artwork;
};
