/*
 * Lays out and paints a search hit as stacked text blocks with a divider below. Measuring and
 * painting both build the same Label from the hit and a width, so a row's height matches what is
 * drawn in it as long as both get the same width. Each block breaks its text into lines up to a
 * limit and, if text remains, redraws its last line with an ellipsis. Nothing is cached: the
 * layouts are rebuilt for every size request and every paint.
 */
#include "Views/Search/LibraryHitDelegate.h"

#include "Views/Search/LibraryHitModel.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString ellipsis = u"…"_s;

// Yellow at 0.35 opacity over the matched characters.
QColor highlightColour()
{
    QColor colour(Qt::yellow);
    colour.setAlphaF(0.35f);
    return colour;
}

// Part of a text to mark, in UTF-16 units.
struct Mark {
    qsizetype start = 0;
    // Exclusive: a match of 3 units found at 5 gives 5 to 8.
    qsizetype end = 0;
};

// The first plain occurrence of `match` in `text`: case-sensitive, no folding.
std::optional<Mark> markOf(const QString &text, const QString &match)
{
    if (match.isEmpty())
        return std::nullopt;
    const qsizetype at = text.indexOf(match);
    if (at < 0)
        return std::nullopt;
    return Mark {at, at + match.size()};
}

// Line feeds inside a block (list items) become line breaks QTextLayout honours; the length stays.
QString displayText(const QString &text)
{
    QString display = text;
    display.replace(u'\n', QChar::LineSeparator);
    display.replace(u'\r', QChar::LineSeparator);
    return display;
}

// One piece of text laid out in at most `maxLines` lines of `width`.
class TextBox
{
public:
    TextBox(const QString &text, const QFont &font, qreal width, int maxLines)
        : m_text(displayText(text))
        , m_font(font)
        , m_width(width)
        , m_layout(m_text, font)
    {
        // AlignAbsolute keeps the lines at the left edge even when the text runs right to left.
        QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        qreal y = 0;
        // Stops at the line limit or when the text runs out, whichever comes first, so a short
        // title takes the height of one line and not two.
        for (int count = 0; count < maxLines; ++count) {
            QTextLine line = m_layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        m_layout.endLayout();
        const int lines = m_layout.lineCount();
        if (lines > 0) {
            const QTextLine last = m_layout.lineAt(lines - 1);
            // Text is left over when the last line ends before the text does: a line starting at
            // 60 with 30 units ends at 90, which cuts a text of 120.
            m_cut = last.textStart() + last.textLength() < m_text.size();
        }
        m_height = y;
    }

    qreal height() const { return m_height; }

    void paint(QPainter *painter, QPointF origin, const QColor &ink, std::optional<Mark> mark) const
    {
        painter->setPen(ink);
        const int lines = m_layout.lineCount();
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = m_layout.lineAt(i);
            if (i == lines - 1 && m_cut) {
                paintCutLine(painter, origin + line.position(), line, ink, mark);
                break;
            }
            // The mark is filled before the line is drawn, so the characters stay on top of the
            // yellow.
            if (mark)
                paintMark(painter, origin, line, *mark);
            line.draw(painter, origin);
        }
    }

private:
    static void paintMark(QPainter *painter, QPointF origin, const QTextLine &line, Mark mark)
    {
        const qsizetype from = qMax<qsizetype>(mark.start, line.textStart());
        const qsizetype to = qMin<qsizetype>(mark.end, line.textStart() + line.textLength());
        if (from >= to)
            return;
        const qreal x1 = line.cursorToX(int(from));
        const qreal x2 = line.cursorToX(int(to));
        // In right-to-left text the end of the range lies left of its start, so the rectangle
        // takes the smaller x and the absolute width.
        painter->fillRect(QRectF(origin.x() + qMin(x1, x2), origin.y() + line.y(), qAbs(x2 - x1), line.height()),
            highlightColour());
    }

    // The last line of a text that goes on: as much as fits before "…", cut between characters.
    void paintCutLine(QPainter *painter, QPointF at, const QTextLine &line, const QColor &ink, std::optional<Mark> mark) const
    {
        const qsizetype start = line.textStart();
        QString rest = m_text.sliced(start, line.textLength());
        // Trailing blanks and the line separator go first, so that the ellipsis follows the last
        // visible character and stays on the same line.
        while (!rest.isEmpty() && (rest.back() == QChar::LineSeparator || rest.back().isSpace()))
            rest.chop(1);
        const QFontMetricsF metrics(m_font);
        qsizetype keep = rest.size();
        if (metrics.horizontalAdvance(rest + ellipsis) > m_width) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
            finder.toEnd();
            keep = 0;
            // Steps back one grapheme at a time until the text and ellipsis fit, so a surrogate
            // pair or a letter with its combining accent is not split. If no prefix fits, keep
            // stays 0 and the ellipsis stands alone.
            for (qsizetype at = finder.toPreviousBoundary(); at > 0; at = finder.toPreviousBoundary()) {
                if (metrics.horizontalAdvance(rest.first(at) + ellipsis) <= m_width) {
                    keep = at;
                    break;
                }
            }
        }
        const QString shown = rest.first(keep) + ellipsis;
        QTextLayout cut(shown, m_font);
        QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setWrapMode(QTextOption::NoWrap);
        cut.setTextOption(option);
        cut.beginLayout();
        QTextLine only = cut.createLine();
        only.setLineWidth(m_width);
        cut.endLayout();
        if (mark) {
            // Moves the mark into this line's own offsets and ends it before the ellipsis: 70 to
            // 80 on a line starting at 60 with 15 units kept becomes 10 to 15.
            const Mark shifted {qMax<qsizetype>(0, mark->start - start), qMin<qsizetype>(keep, mark->end - start)};
            if (shifted.start < shifted.end)
                paintMark(painter, at, only, shifted);
        }
        painter->setPen(ink);
        only.draw(painter, at);
    }

    // Must stay declared before m_layout, whose initialiser reads it. Offsets into it equal
    // offsets into the original text, which is what lets marks found there be used here.
    QString m_text;
    QFont m_font;
    qreal m_width;
    QTextLayout m_layout;
    bool m_cut = false;
    qreal m_height = 0;
};

// The blocks of one hit, wrapped to one width. The snippet is left unset when empty, so it adds
// neither a line nor the spacing above it.
struct Label {
    TextBox title;
    TextBox field;
    std::optional<TextBox> snippet;

    Label(const LibraryHit &hit, qreal width)
        : title(hit.title, TextStyle::font(TextStyle::Headline), width, LibraryHitDelegate::titleLines)
        , field(hit.field, TextStyle::font(TextStyle::Caption), width, LibraryHitDelegate::unlimitedLines)
    {
        if (!hit.snippet.isEmpty())
            snippet.emplace(hit.snippet, TextStyle::font(TextStyle::Callout), width, LibraryHitDelegate::snippetLines);
    }

    qreal height() const
    {
        // Blocks of 40, 15 and 48 px give 9 + 40 + 5 + 15 + 5 + 48 + 9 = 131. The painting code
        // steps through the same insets and gaps, so the two must change together.
        qreal total = LibraryHitDelegate::verticalInset + title.height() + LibraryHitDelegate::spacing + field.height();
        if (snippet)
            total += LibraryHitDelegate::spacing + snippet->height();
        return total + LibraryHitDelegate::verticalInset;
    }
};

LibraryHit hitOf(const QModelIndex &index)
{
    return index.data(LibraryHitModel::HitRole).value<LibraryHit>();
}

// Rows are as wide as the list; the option's rect is not set when a list asks for a size.
int availableWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width() > 0 ? option.rect.width() : 400;
}

} // namespace

int LibraryHitDelegate::labelHeight(const LibraryHit &hit, int width)
{
    // Rounded up, so a label of 78.2 px gets 79 and its last line is not clipped; a width of 0 or
    // less is measured as 1.
    return qCeil(Label(hit, qMax(1, width)).height());
}

void LibraryHitDelegate::paintLabel(QPainter *painter, const QRect &rect, const LibraryHit &hit, const QWidget *widget)
{
    const Label label(hit, qMax(1, rect.width()));
    const QColor ink = ReadingPalette::ink().resolve(widget);
    const QColor secondary = SystemColors::secondaryLabel().resolve(widget);
    QPointF at(rect.left(), rect.top() + verticalInset);
    label.title.paint(painter, at, ink, hit.snippet.isEmpty() ? markOf(hit.title, hit.match) : std::nullopt);
    at.ry() += label.title.height() + spacing;
    label.field.paint(painter, at, secondary, std::nullopt);
    at.ry() += label.field.height();
    if (label.snippet) {
        at.ry() += spacing;
        label.snippet->paint(painter, at, ink, markOf(hit.snippet, hit.match));
    }
}

void LibraryHitDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, ReadingPalette::selected().resolve(option.widget));
    // The bottom pixel row is kept for the divider, matching the 1 that sizeHint() adds to the
    // label's height.
    paintLabel(painter, option.rect.adjusted(0, 0, 0, -1), hitOf(index), option.widget);
    // The divider under every row.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
        ReadingPalette::rule().resolve(option.widget));
    painter->restore();
}

QSize LibraryHitDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = availableWidth(option);
    return QSize(width, labelHeight(hitOf(index), width) + 1);
}
