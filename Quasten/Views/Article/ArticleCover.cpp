/*
 * Draws an article's cover in one of two ways: a decoded picture cropped to fill the frame, or a
 * landscape computed from the article. setArticle and setLarge hand the article's file addresses
 * to the CoverArtwork, whose changed signal schedules a repaint; paintEvent then passes its
 * current image to the static paint, which chooses between the two. What varies in the landscape
 * from article to article comes from one hash, seed, by way of colour and hillPhase.
 */
#include "Views/Article/ArticleCover.h"

#include "Core/UnicodeText.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/CoverArtwork.h"
#include "Views/Article/CoverThumbnails.h"
#include "Views/Theme/ReadingPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

// colourIndex takes the seed modulo this table's length, so adding, removing or reordering entries
// recolours existing articles.
constexpr std::array<quint32, 5> colourTable {0x29584D, 0x365473, 0x96563B, 0x625875, 0x7B6B38};

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

void paintLandscape(QPainter &painter, const QRectF &rect, const Article &article, bool large, const QWidget *appearanceOf)
{
    const qreal w = rect.width();
    const qreal h = rect.height();
    // Resolved now, not when the cover was made, so it follows a change of appearance.
    const QColor hero = ReadingPalette::hero().resolve(appearanceOf);
    const QColor tint = ArticleCover::colour(article);

    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(0, 0, w, h), hero);

    QLinearGradient sky(QPointF(0, 0), QPointF(0, h));
    // Laid over the plain hero fill: a 30% tint at the top that fades into hero at the bottom.
    sky.setColorAt(0, withAlpha(tint, 0.3));
    sky.setColorAt(1, hero);
    painter.fillRect(QRectF(0, 0, w, h), sky);

    // The sun's radius follows the shorter side. In a large 200 by 100 frame r is 11, so the
    // circle starts at x 137, y 16 and is 22 across.
    const qreal r = std::min(w, h) * 0.11;
    painter.setBrush(QColor::fromRgbF(0.93f, 0.59f, 0.33f));
    painter.drawEllipse(QRectF((large ? 0.74 : 0.66) * w - r, 0.16 * h, 2 * r, 2 * r));

    const double q = ArticleCover::hillPhase(article);
    // Back to front: each layer starts 10.5% of the height lower and is more opaque, from 0.2 up
    // to 0.72, so later hills cover earlier ones. The 2.3 step in phase keeps the ridges from
    // running parallel.
    for (int layer = 0; layer < 5; ++layer) {
        const double p = 2.3 * layer + q;
        const double b = 0.48 + 0.105 * layer;
        QPainterPath hill;
        hill.setFillRule(Qt::WindingFill);
        hill.moveTo(0, h);
        // The ridge is 121 points on three added sines. y grows downwards, so the last term lifts
        // the ridge towards the right.
        for (int i = 0; i <= 120; ++i) {
            const double t = i / 120.0;
            hill.lineTo(w * t,
                h * (b + 0.12 * std::sin(7 * t + p) + 0.055 * std::sin(16 * t + p) + 0.012 * std::sin(69 * t + p)
                        - 0.13 * t));
        }
        hill.lineTo(w, h);
        hill.closeSubpath();
        painter.fillPath(hill, withAlpha(tint, 0.2 + 0.13 * layer));
    }
    painter.restore();
}

void paintArtwork(QPainter &painter, const QRectF &rect, const QImage &artwork)
{
    // Scaled to fill: the picture's centre part with the frame's aspect ratio.
    const QSizeF source = artwork.size();
    // The larger ratio leaves no gap. A 400 by 200 picture in a 100 by 100 frame gives 0.25 and
    // 0.5; 0.5 wins, so a 200 by 200 part is shown, starting at x 100. The source must not be
    // empty, which paint checks.
    const qreal scale = std::max(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF crop(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, artwork, crop);
    painter.restore();
}

} // namespace

ArticleCover::ArticleCover(QWidget *parent)
    : QWidget(parent)
    , m_artwork(new CoverArtwork(this))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_artwork, &CoverArtwork::changed, this, qOverload<>(&QWidget::update));
}

void ArticleCover::setArticle(const Article &article)
{
    if (m_article == article)
        return;
    m_article = article;
    // The size goes along with the pictures, which is why setLarge makes this call too.
    m_artwork->setPictures(ArticlePresentation::localArtwork(m_article), m_large);
    update();
}

void ArticleCover::setLarge(bool large)
{
    if (m_large == large)
        return;
    m_large = large;
    m_artwork->setPictures(ArticlePresentation::localArtwork(m_article), m_large);
    update();
}

void ArticleCover::setThumbnails(CoverThumbnails *loader)
{
    m_artwork->setLoader(loader);
}

QImage ArticleCover::artwork() const
{
    return m_artwork->image();
}

void ArticleCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_article, m_large, m_artwork->image());
}

void ArticleCover::paint(QPainter &painter, const QRectF &rect, const Article &article, bool large,
    const QImage &artwork, const QWidget *appearanceOf)
{
    if (rect.isEmpty())
        return;
    // The device can also be an image or a pixmap; the cast then gives null.
    if (!appearanceOf)
        appearanceOf = dynamic_cast<const QWidget *>(painter.device());
    painter.save();
    // Intersecting keeps the caller's own clip. The front hills can dip below the frame, and this
    // cuts them off.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (!artwork.isNull() && !artwork.size().isEmpty())
        paintArtwork(painter, rect, artwork);
    else
        paintLandscape(painter, rect, article, large, appearanceOf);
    painter.restore();
}

quint32 ArticleCover::seed(const Article &article)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition. The text "ab" gives 97 * 31 + 98 =
    // 3105, hence colour index 0 and hill phase 52.
    quint32 s = 0;
    for (const char32_t scalar : UnicodeText::scalars(ArticlePresentation::displayTitle(article) + article.author))
        s = s * 31u + quint32(scalar);
    return s;
}

int ArticleCover::colourIndex(const Article &article)
{
    return int(seed(article) % colourTable.size());
}

QColor ArticleCover::colour(const Article &article)
{
    const quint32 value = colourTable[std::size_t(colourIndex(article))];
    return ReadingPalette::color(value, value).resolve(false);
}

// A whole number from 0 to 70, added as radians inside the sines of the hills.
int ArticleCover::hillPhase(const Article &article)
{
    return int(seed(article) % 71u);
}
