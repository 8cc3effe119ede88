/*
 * Paints a card from one stored article, its optional progress and a few display settings. The
 * setters store a value, refresh the accessible texts or the pictures where these depend on it,
 * and ask for a new layout or a repaint. geometry() decides where the parts lie, for the height
 * reported to the layout as well as for painting, so the two agree. paintEvent() has paintCard()
 * draw into an off-screen image, cuts the corners against the frame and then copies the image to
 * the widget.
 */
#include "Views/Shelf/ResumeCard.h"

#include "Views/Article/ArticleCover.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/CoverArtwork.h"
#include "Views/Article/CoverThumbnails.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal sideInset = 36;
constexpr qreal verticalInset = 31;
constexpr qreal trailingRoom = 112; // where the picture shows beside the text
constexpr qreal controlsRoom = 54; // under large type, the controls' place below the text
constexpr qreal spacing = 16;
constexpr qreal largeCoverHeight = 112;
constexpr qreal barWidth = 100;
constexpr qreal barHeight = 5;
constexpr qreal rowSpacing = 8;
constexpr qreal pillPadding = 20;
constexpr qreal pillHeight = 44;
constexpr qreal pillGap = 7;
constexpr qreal frameRadius = 17;

QFont labelFont()
{
    return TextStyle::font(TextStyle::Subheadline, QFont::Medium);
}
QFont titleFont()
{
    return TextStyle::bookTitle(32, QFont::DemiBold);
}
QFont smallFont()
{
    return TextStyle::font(TextStyle::Subheadline);
}
QFont pillFont()
{
    return TextStyle::font(TextStyle::Callout, QFont::DemiBold);
}
// The font must be sized in pixels: QFont::pixelSize() is -1 for a font sized in points, which
// would give a symbol of 1 pixel.
int symbolSide(const QFont &font)
{
    return font.pixelSize() + 2;
}

// The lines `text` takes at `width`, at most `maxLines` of them (0: no limit); a last line that
// leaves text over ends in "…".
QStringList wrapped(const QString &text, const QFont &font, qreal width, int maxLines)
{
    // Empty text still counts as one line, so its row keeps its height and the parts below do not
    // move up.
    if (text.isEmpty())
        return {QString()};
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the column is broken inside rather than left to run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> ranges;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
        if (maxLines > 0 && ranges.size() == maxLines)
            break;
    }
    layout.endLayout();
    QStringList lines;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const auto [start, length] = ranges[i];
        const bool last = i + 1 == ranges.size();
        // An elided last line takes all the text from its start, so the cut falls at the width and
        // not at the last word break. With a limit of 2 and 50 characters, a second line covering
        // 20 to 38 stops short of 50 and is elided from character 20. The other lines lose the
        // space they broke at.
        if (last && start + length < text.size())
            lines.append(QFontMetricsF(font).elidedText(text.mid(start), Qt::ElideRight, width));
        else
            lines.append(text.mid(start, length).trimmed());
    }
    return lines;
}

void drawLines(QPainter &painter, const QStringList &lines, const QFont &font, const QRectF &box)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    // Drawing at a point places the baseline, so the first line sits one ascent below the top. The
    // step between lines is the one geometry() multiplies for the box height.
    qreal y = box.top() + metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(QPointF(box.left(), y), line);
        y += metrics.lineSpacing();
    }
}

QColor faded(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Makes everything in `area` outside the rounded rectangle `frame` transparent. Clipping paths are not
// antialiased in the raster engine; cutting the corners away from the finished picture is.
void cutCorners(QPainter &painter, const QRectF &area, const QRectF &frame, qreal radius)
{
    QPainterPath outside;
    // The rectangle reaches 1 pixel past the area so that its own antialiased edge stays off the
    // picture. Under the odd-even rule the inside of the frame is enclosed twice and stays
    // unfilled, which leaves the outside to erase.
    outside.addRect(area.adjusted(-1, -1, 1, 1));
    outside.addRoundedRect(frame, radius, radius);
    outside.setFillRule(Qt::OddEvenFill);
    painter.save();
    // Opaque black erases what is there, and an edge pixel covered by half loses half its opacity.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(outside, Qt::black);
    painter.restore();
}

} // namespace

ResumeCard::ResumeCard(const Article &article, QWidget *parent)
    : QAbstractButton(parent)
    , m_article(article)
    , m_artwork(new CoverArtwork(this))
{
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    // Connected before the pictures are set, so a change signalled during that call also repaints.
    connect(m_artwork, &CoverArtwork::changed, this, qOverload<>(&QWidget::update));
    m_artwork->setPictures(ArticlePresentation::localArtwork(m_article), true);
    describe();
}

int ResumeCard::percentage(double fraction)
{
    // Written this way round so that NaN, which fails the comparison, gives 0 along with zero and
    // negative fractions. Above that the result rounds down: 0.999 shows 99, and 1.2 is held at
    // 100.
    if (!(fraction > 0))
        return 0;
    // A fraction computed from whole scalars is often a hair below the percent it stands for.
    return int(std::min(100.0, std::floor(fraction * 100 + 1e-9)));
}

QString ResumeCard::progressText() const
{
    return u"已读 "_s + QString::number(percentage(ArticlePresentation::fractionRead(m_article, m_progress))) + u'%';
}

void ResumeCard::setArticle(const Article &article)
{
    if (m_article == article)
        return;
    m_article = article;
    describe();
    m_artwork->setPictures(ArticlePresentation::localArtwork(m_article), true);
    // A new title or byline may wrap to another number of lines.
    updateGeometry();
    update();
}

void ResumeCard::setProgress(const std::optional<ReadingProgress> &progress)
{
    if (m_progress == progress)
        return;
    // No new layout is needed: the progress row is as tall as its font or the bar, whatever it
    // says.
    m_progress = progress;
    describe();
    update();
}

void ResumeCard::setLargeType(bool large)
{
    if (m_largeType == large)
        return;
    m_largeType = large;
    updateGeometry();
    update();
}

void ResumeCard::setFrame(QWidget *frame)
{
    m_frame = frame;
    update();
}

void ResumeCard::setThumbnails(CoverThumbnails *loader)
{
    m_artwork->setLoader(loader);
}

// Has to run after a change of article or progress: the names follow the article, the description
// follows both.
void ResumeCard::describe()
{
    setObjectName(u"resume-"_s + m_article.id);
    setAccessibleName(u"接着读，"_s + ArticlePresentation::displayTitle(m_article) + u"，"_s
        + ArticlePresentation::byline(m_article));
    setAccessibleDescription(ArticlePresentation::resumeLabel(m_article, m_progress));
}

bool ResumeCard::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

// Works from the width passed in and not from the card's size, so a height can be asked for before
// the card has that width. The parts are stacked downwards, with y as the top of the next one.
ResumeCard::Geometry ResumeCard::geometry(int width) const
{
    Geometry g;
    const qreal left = sideInset;
    // At width 640 the text gets 640 - 72 - 112 = 456, or 568 in large type, where no picture
    // shows beside it. The floor of 1 keeps a very narrow card from a zero or negative line width.
    const qreal contentWidth = std::max<qreal>(1, width - 2 * sideInset - (m_largeType ? 0 : trailingRoom));
    qreal y = verticalInset;

    if (m_largeType) {
        // The cover runs from 31 to 143, so the label starts at 159.
        g.cover = QRectF(left, y, contentWidth, largeCoverHeight);
        y += largeCoverHeight + spacing;
    }

    const QFontMetricsF label(labelFont());
    const qreal labelHeight = std::max<qreal>(label.height(), symbolSide(labelFont()));
    g.label = QRectF(left, y, contentWidth, labelHeight);
    y += labelHeight + spacing;

    // The line limits here and for the byline must equal those in paintCard(), or the drawn lines
    // would not fit the rows reserved for them.
    const int titleLines = int(
        wrapped(ArticlePresentation::displayTitle(m_article), titleFont(), contentWidth, m_largeType ? 0 : 2).size());
    g.title = QRectF(left, y, contentWidth, titleLines * QFontMetricsF(titleFont()).lineSpacing());
    y += g.title.height() + spacing;

    const QFontMetricsF small(smallFont());
    const int bylineLines
        = int(wrapped(ArticlePresentation::byline(m_article), smallFont(), contentWidth, m_largeType ? 0 : 1).size());
    g.byline = QRectF(left, y, contentWidth, bylineLines * small.lineSpacing());
    y += g.byline.height() + spacing;

    g.progress = QRectF(left, y, contentWidth, std::max<qreal>(small.height(), barHeight));
    y += g.progress.height() + spacing + pillGap;

    const QFontMetricsF pill(pillFont());
    // The 6 is the gap between text and arrow, which paintCard() uses again when it places them.
    const qreal pillWidth = 2 * pillPadding + pill.horizontalAdvance(u"接着读"_s) + 6 + symbolSide(pillFont());
    g.pill = QRectF(left, y, pillWidth, std::max<qreal>(pillHeight, pill.height()));
    y += g.pill.height() + verticalInset + (m_largeType ? controlsRoom : 0);

    g.height = int(std::ceil(y));
    return g;
}

int ResumeCard::contentHeight(int width) const
{
    return geometry(width).height;
}

QSize ResumeCard::sizeHint() const
{
    // A width of 0 would leave a text column of 1 and a meaningless height, so 640 stands in for
    // it.
    const int width = this->width() > 0 ? this->width() : 640;
    return {width, contentHeight(width)};
}

void ResumeCard::paintEvent(QPaintEvent *)
{
    const qreal scale = devicePixelRatioF();
    // The corners are erased in this image and not on the widget, where erasing would also take
    // what lies behind the card. It is sized in device pixels but drawn in logical ones: 640 by
    // 300 at a ratio of 2 makes 1280 by 600.
    QImage buffer((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    buffer.setDevicePixelRatio(scale);
    buffer.fill(Qt::transparent);
    {
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintCard(painter, geometry(width()));

        // The frame must be an ancestor of the card for mapFrom(). With a 640-wide card scrolled
        // 100 to the left, the frame starts at x = 100 in the card's coordinates, so the cut and
        // its round corners fall there. Without a frame, or once it is destroyed, the card rounds
        // its own rectangle.
        const QRectF frame = m_frame ? QRectF(mapFrom(m_frame, QPoint(0, 0)), QSizeF(m_frame->size())) : QRectF(rect());
        cutCorners(painter, rect(), frame, frameRadius);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), buffer);
}

void ResumeCard::paintCard(QPainter &painter, const Geometry &g)
{
    const QRectF whole(rect());
    const QColor hero = ReadingPalette::hero().resolve(this);
    const QColor ink = ReadingPalette::ink().resolve(this);
    const QColor secondary = ReadingPalette::secondary().resolve(this);
    const QColor accent = ReadingPalette::accent().resolve(this);
    const QColor paper = ReadingPalette::paper().resolve(this);
    const qreal scale = devicePixelRatioF();

    // Backdrop: the cover shows on the trailing side, the text rests on the hero colour.
    painter.fillRect(whole, hero);
    if (!m_largeType) {
        ArticleCover::paint(painter, whole, m_article, true, m_artwork->image(), this);
        // At width 640 the veil is nearly solid up to 205, still three quarters opaque at 390 and
        // gone at 576, so text on the leading side stays readable while the cover shows through on
        // the other.
        QLinearGradient veil(whole.topLeft(), whole.topRight());
        veil.setColorAt(0, hero);
        veil.setColorAt(0.32, faded(hero, 0.94));
        veil.setColorAt(0.61, faded(hero, 0.75));
        veil.setColorAt(0.9, faded(hero, 0));
        painter.fillRect(whole, veil);
    } else {
        // The cover gets an image of its own because cutting its corners on the card's painter
        // would erase the hero colour behind them too.
        QImage cover((g.cover.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        cover.setDevicePixelRatio(scale);
        cover.fill(Qt::transparent);
        QPainter coverPainter(&cover);
        coverPainter.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), g.cover.size());
        ArticleCover::paint(coverPainter, local, m_article, true, m_artwork->image(), this);
        cutCorners(coverPainter, local, local, 10);
        coverPainter.end();
        painter.drawImage(g.cover.topLeft(), cover);
    }

    // "继续阅读" with its bookmark.
    const int labelSymbol = symbolSide(labelFont());
    painter.drawImage(QRectF(g.label.left(), g.label.center().y() - labelSymbol / 2.0, labelSymbol, labelSymbol),
        SymbolIcon::image(u"bookmark"_s, labelSymbol, ink, scale));
    painter.setPen(ink);
    painter.setFont(labelFont());
    painter.drawText(g.label.adjusted(labelSymbol + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, u"继续阅读"_s);

    drawLines(painter,
        wrapped(ArticlePresentation::displayTitle(m_article), titleFont(), g.title.width(), m_largeType ? 0 : 2),
        titleFont(), g.title);
    drawLines(painter,
        wrapped(ArticlePresentation::byline(m_article), smallFont(), g.byline.width(), m_largeType ? 0 : 1),
        smallFont(), g.byline);

    // Progress: the bar, the percentage and where reading stopped.
    const double fraction = ArticlePresentation::fractionRead(m_article, m_progress);
    const QRectF bar(g.progress.left(), g.progress.center().y() - barHeight / 2, barWidth, barHeight);
    QPainterPath track;
    track.addRoundedRect(bar, barHeight / 2, barHeight / 2);
    painter.fillPath(track, faded(secondary, 0.25));
    // The filled part is at least as wide as the bar is high, which keeps its round ends whole: 2%
    // would be 2 wide and is drawn 5 wide, while 40% is 40. Nothing is filled at 0.
    if (fraction > 0) {
        QPainterPath filled;
        filled.addRoundedRect(QRectF(bar.topLeft(), QSizeF(std::max(barHeight, barWidth * fraction), barHeight)),
            barHeight / 2, barHeight / 2);
        painter.fillPath(filled, accent);
    }
    painter.setPen(secondary);
    painter.setFont(smallFont());
    const QFontMetricsF small(smallFont());
    const QString percent = progressText();
    qreal x = bar.right() + rowSpacing;
    painter.drawText(QRectF(x, g.progress.top(), small.horizontalAdvance(percent) + 1, g.progress.height()),
        Qt::AlignLeft | Qt::AlignVCenter, percent);
    x += small.horizontalAdvance(percent) + rowSpacing;
    // What remains of the row goes to the resume label, elided to fit; on a narrow card nothing
    // may remain, and the label is left out.
    const qreal rest = g.progress.right() - x;
    if (rest > 0)
        painter.drawText(QRectF(x, g.progress.top(), rest, g.progress.height()), Qt::AlignLeft | Qt::AlignVCenter,
            small.elidedText(ArticlePresentation::resumeLabel(m_article, m_progress), Qt::ElideRight, rest));

    // The pill is decoration: the whole card is the button.
    QPainterPath pill;
    pill.addRoundedRect(g.pill, 10, 10);
    painter.fillPath(pill, isDown() ? accent.darker(115) : accent);
    const int arrow = symbolSide(pillFont());
    const QFontMetricsF pillMetrics(pillFont());
    const qreal textWidth = pillMetrics.horizontalAdvance(u"接着读"_s);
    painter.setPen(paper);
    painter.setFont(pillFont());
    painter.drawText(QRectF(g.pill.left() + pillPadding, g.pill.top(), textWidth + 1, g.pill.height()),
        Qt::AlignLeft | Qt::AlignVCenter, u"接着读"_s);
    painter.drawImage(QRectF(g.pill.left() + pillPadding + textWidth + 6, g.pill.center().y() - arrow / 2.0, arrow, arrow),
        SymbolIcon::image(u"arrow.right"_s, arrow, paper, scale));

    // The inset of 3 is taken off the radius as well, so the ring runs parallel to the card's
    // corners. Its 2-pixel line covers 2 to 4 pixels from the edge.
    if (FocusRing::shown(this)) {
        QPainterPath ring;
        ring.addRoundedRect(whole.adjusted(3, 3, -3, -3), frameRadius - 3, frameRadius - 3);
        painter.setPen(QPen(faded(accent, 0.7), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
}
