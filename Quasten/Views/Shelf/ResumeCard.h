#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>

#include <optional>

class CoverArtwork;
class CoverThumbnails;

// One card of the continue-reading shelf: the article's cover behind its title, byline, progress
// and a "接着读" pill. It paints everything itself, with no child widgets, so a screen reader meets
// it as one button. Its corners follow the rounded frame of the strip it scrolls in.
class ResumeCard : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ResumeCard(const Article &article, QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article);
    void setProgress(const std::optional<ReadingProgress> &progress);
    // Large type: the cover moves into the card above the text, text wraps without limit, and the
    // bottom keeps room for the shelf's controls.
    void setLargeType(bool large);
    // The widget whose rounded rectangle clips the card (the strip's viewport).
    void setFrame(QWidget *frame);
    void setThumbnails(CoverThumbnails *loader);

    // The height the card's content needs at that width.
    int contentHeight(int width) const;

    // The whole percent read shown for a fraction: 0.29 shows 29, not the 28 that truncating
    // 0.29 × 100 = 28.999… would give.
    static int percentage(double fraction);
    // The progress text the card shows: "已读 " and the percentage.
    QString progressText() const;

    // Where the parts lie at the card's current width, for the shelf's layout and for tests.
    struct Geometry {
        QRectF cover; // empty unless large type
        QRectF label;
        QRectF title;
        QRectF byline;
        QRectF progress;
        QRectF pill;
        int height = 0;
    };
    Geometry geometry(int width) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void describe();
    void paintCard(QPainter &painter, const Geometry &geometry);

    Article m_article;
    std::optional<ReadingProgress> m_progress;
    bool m_largeType = false;
    QPointer<QWidget> m_frame;
    CoverArtwork *m_artwork;
};
