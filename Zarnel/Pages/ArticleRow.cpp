/*
 * Draws one article as a row of fixed height: a self-painted button with cover and texts, followed
 * by the folder, the capture time and the retry and organise buttons. An article goes first to the
 * row button, whose copy is the one article() returns, then to the two action buttons, and last
 * the folder and time are refreshed from that copy. Clicks on the row button and the folder leave
 * as signals, and isIdle() tells the owner whether the row can take another article.
 */
#include "Pages/ArticleRow.h"

#include "Library/CollectionFilter.h"
#include "Library/LibraryStore.h"
#include "Views/Article/ArticleCover.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/CoverArtwork.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Article/RetryArticleButton.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int padding = 14;
constexpr int coverWidth = 96;
constexpr int coverHeight = 64;
constexpr int coverRadius = 8;
constexpr int spacing = 13;
constexpr int lineGap = 6;

QFont titleFont()
{
    QFont font = TextStyle::font(TextStyle::Body, QFont::DemiBold);
    font.setPixelSize(17);
    return font;
}

QFont secondFont()
{
    return TextStyle::font(TextStyle::Callout);
}

// `text` broken into at most `lines` lines of `width`, the last one elided when more would follow.
QStringList wrapped(const QString &text, const QFont &font, qreal width, int lines)
{
    QStringList result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (result.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before textLength()
        // is read.
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last permitted line takes all the remaining text instead of its wrapped piece, so
        // that elidedText can tell whether more follows. With two lines allowed, a text that needs
        // three keeps its first line as wrapped, and everything after it is cut to the width with
        // an ellipsis. simplified() turns line breaks into blanks, which keeps the rest on one
        // line.
        if (result.size() == lines - 1) {
            result.append(QFontMetricsF(font).elidedText(text.mid(start).simplified(), Qt::ElideRight, width));
            break;
        }
        result.append(text.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

// "&" starts a mnemonic in button texts.
QString buttonText(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

} // namespace

ArticleRowButton::ArticleRowButton(QWidget *parent) : QAbstractButton(parent), m_artwork(new CoverArtwork(this))
{
    // The list takes the keyboard focus for its rows (RowList).
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_artwork, &CoverArtwork::changed, this, qOverload<>(&QWidget::update));
}

void ArticleRowButton::setArticle(const Article &article, const QString &secondLine)
{
    const bool newId = article.id != m_article.id;
    // Lists hand over all their rows' articles when any progress changes; a row with the same
    // article and second line stops here and is not painted again.
    if (!newId && article == m_article && secondLine == m_secondLine)
        return;
    if (newId)
        setObjectName(u"article-"_s + article.id);
    // Compares with the previous m_article, so it must come before the assignment below. A new
    // title or status alone leaves the loaded cover in place.
    if (newId || ArticlePresentation::localArtwork(article) != ArticlePresentation::localArtwork(m_article))
        m_artwork->setPictures(ArticlePresentation::localArtwork(article), false);
    m_article = article;
    m_secondLine = secondLine;
    // The painted title does not come from this text: paintEvent() draws the display title itself.
    // Only the button text needs doubled ampersands; the accessible name takes the title
    // unchanged.
    setText(buttonText(ArticlePresentation::displayTitle(article)));
    setAccessibleName(ArticlePresentation::displayTitle(article));
    setAccessibleDescription(secondLine);
    update();
}

int ArticleRowButton::rowHeight()
{
    // Counts two lines for each text even when an article has fewer, so the height depends on the
    // fonts alone. With line spacings of 24 and 18, for example, the texts need 48 + 6 + 36 = 90,
    // more than the cover's 64, and the row is 28 + 90 = 118 high.
    const int texts = 2 * QFontMetrics(titleFont()).lineSpacing() + lineGap + 2 * QFontMetrics(secondFont()).lineSpacing();
    return 2 * padding + std::max(coverHeight, texts);
}

QSize ArticleRowButton::sizeHint() const
{
    // Leaves 240 pixels for the texts beside the cover and the gap: 96 + 13 + 240 = 349. The
    // minimum below leaves 60, which makes 169.
    return {coverWidth + spacing + 240, rowHeight()};
}

QSize ArticleRowButton::minimumSizeHint() const
{
    return {coverWidth + spacing + 60, rowHeight()};
}

bool ArticleRowButton::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ArticleRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cover(0, (height() - coverHeight) / 2.0, coverWidth, coverHeight);
    {
        QPainterPath clip;
        clip.addRoundedRect(cover, coverRadius, coverRadius);
        // The saved state confines the rounded clip to the cover; without the restore the texts,
        // which lie to its right, would be clipped away.
        painter.save();
        painter.setClipPath(clip);
        ArticleCover::paint(painter, cover, m_article, false, m_artwork->image(), this);
        painter.restore();
    }

    const qreal left = coverWidth + spacing;
    // Never below 10, so the texts are still wrapped and elided against a positive width when the
    // row is hardly wider than its cover.
    const qreal width = std::max<qreal>(10, this->width() - left);
    const QFont title = titleFont();
    const QFont second = secondFont();
    const QStringList titleLines = wrapped(ArticlePresentation::displayTitle(m_article), title, width, 2);
    const QStringList secondLines = wrapped(m_secondLine, second, width, 2);
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF secondMetrics(second);
    // Title and second line are centred as one block. With line spacings of 24 and 18, one line of
    // each makes 24 + 6 + 18 = 48, which leaves 35 above and below in a row 118 high.
    const qreal textHeight = titleLines.size() * titleMetrics.lineSpacing()
        + (secondLines.isEmpty() ? 0 : lineGap + secondLines.size() * secondMetrics.lineSpacing());
    qreal y = (height() - textHeight) / 2.0;
    painter.setPen(ReadingPalette::ink().resolve(this));
    painter.setFont(title);
    for (const QString &line : titleLines) {
        // drawText takes the baseline at this point, so the ascent is added to the top of the
        // line.
        painter.drawText(QPointF(left, y + titleMetrics.ascent()), line);
        y += titleMetrics.lineSpacing();
    }
    y += lineGap;
    painter.setPen(ReadingPalette::secondary().resolve(this));
    painter.setFont(second);
    for (const QString &line : secondLines) {
        painter.drawText(QPointF(left, y + secondMetrics.ascent()), line);
        y += secondMetrics.lineSpacing();
    }
}

ArticleRow::ArticleRow(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_button(new ArticleRowButton(this)), m_folder(new QToolButton(this)),
      m_time(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button, 1);

    m_folder->setObjectName(u"article-folder"_s);
    m_folder->setAutoRaise(true);
    m_folder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_folder->setMaximumWidth(folderWidth);
    m_folder->setCursor(Qt::PointingHandCursor);
    KeyActivation::install(m_folder);
    // Named by the folder; its tool tip, the same name marked up to show as written, is no
    // description to read out.
    AccessibleRole::set(m_folder, QAccessible::Button);
    layout->addWidget(m_folder, 0, Qt::AlignVCenter | Qt::AlignRight);

    m_time->setObjectName(u"article-time"_s);
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFixedWidth(timeWidth);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_time, 0, Qt::AlignVCenter);

    const Article none;
    m_retry = new RetryArticleButton(none, store, this);
    m_organize = new OrganizeButton(none, store, this);
    layout->addWidget(m_retry, 0, Qt::AlignVCenter);
    layout->addWidget(m_organize, 0, Qt::AlignVCenter);
    // ArticleRows works out the distance between rows from the same function, so a row must not
    // grow with its child widgets.
    setFixedHeight(ArticleRowButton::rowHeight());

    // The article is read at the moment of the click, so a row that was reused meanwhile reports
    // the one it shows now.
    connect(m_button, &QAbstractButton::clicked, this, [this] { emit activated(article()); });
    connect(m_folder, &QToolButton::clicked, this, [this] {
        if (article().personal && !article().personal->folder.isEmpty())
            emit folderChosen(article().personal->folder);
    });
    connect(m_retry, &RetryArticleButton::retryingChanged, this, &ArticleRow::busyChanged);
    connect(m_organize, &OrganizeButton::editingChanged, this, &ArticleRow::busyChanged);
    recolour();
}

void ArticleRow::setArticle(const Article &article, const QString &secondLine)
{
    // Has to come first: article(), which renderExtras() reads, returns the row button's copy.
    m_button->setArticle(article, secondLine);
    // Each action button holds its own copy and gets the new article when that copy differs or has
    // no id yet, as with the placeholder from the constructor.
    if (m_retry->article() != article || m_retry->article().id.isEmpty())
        m_retry->setArticle(article);
    if (m_organize->article() != article || m_organize->article().id.isEmpty())
        m_organize->setArticle(article);
    renderExtras();
}

void ArticleRow::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    renderExtras();
}

bool ArticleRow::isIdle() const
{
    // Focus counts when it is on a child of the row. Reusing the row then would move the user's
    // focus to another article's controls.
    const QWidget *focused = QApplication::focusWidget();
    return !(focused && isAncestorOf(focused)) && !m_retry->isRetrying() && !m_organize->isEditing();
}

void ArticleRow::renderExtras()
{
    const Article &shown = article();
    const QString folder = shown.personal ? shown.personal->folder : QString();
    m_folder->setVisible(!m_narrow && !folder.isEmpty());
    // Without a folder the button is hidden and keeps its old text; the click handler looks at the
    // article and not at this text.
    if (!folder.isEmpty()) {
        const QFontMetrics metrics(m_folder->font());
        // Leaves 120 - 18 - 16 = 86 pixels for the name. A longer one is elided on the button,
        // while the tool tip and the accessible name keep it whole.
        const int room = folderWidth - 18 - 16;
        m_folder->setText(buttonText(metrics.elidedText(folder, Qt::ElideRight, room)));
        m_folder->setToolTip(Qt::convertFromPlainText(folder));
        m_folder->setAccessibleName(folder);
        m_folder->setEnabled(!CollectionFilter::trash().includes(shown));
    }
    const std::optional<QString> time = ArticlePresentation::captureTime(shown);
    m_time->setVisible(!m_narrow && time.has_value());
    m_time->setText(time.value_or(QString()));
}

void ArticleRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours and the icon are resolved once and then stay fixed, so they must be set again
    // here. recolour() gives palettes to the children only and so does not cause another palette
    // change of the row itself.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void ArticleRow::recolour()
{
    const QColor secondary = ReadingPalette::secondary().resolve(this);
    QPalette colours = palette();
    // The disabled group keeps the style's dimmer text: a trashed article's folder cannot be chosen.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::WindowText, secondary);
        colours.setColor(group, QPalette::ButtonText, secondary);
    }
    m_folder->setPalette(colours);
    m_time->setPalette(colours);
    m_folder->setIcon(SymbolIcon::icon(u"folder"_s, 16, secondary));
}
