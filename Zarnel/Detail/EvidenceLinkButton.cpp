#include "Detail/EvidenceLinkButton.h"

#include "Views/Controls/ButtonText.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/TextStyle.h"
#include "Views/Controls/TrailingIconLabelStyle.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

using namespace Qt::StringLiterals;

EvidenceLinkButton::EvidenceLinkButton(const QString &text, const QString &quote, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(text)
    , m_quote(quote)
{
    setText(ButtonText::literal(text));
    setFont(TextStyle::font(TextStyle::Callout, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    // A tool tip is rich text whenever it looks like markup: the quote goes in escaped, so a quote
    // such as "<b>粗</b>" is shown as written.
    setToolTip(Qt::convertFromPlainText(quote, Qt::WhiteSpaceNormal));
    setAccessibleName(text);
    setAccessibleDescription(quote);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize EvidenceLinkButton::sizeHint() const
{
    // Measured once per font: a claim's row asks every button's size again and again.
    if (!m_hint.isValid())
        // Two pixels of slack: eliding measures the text's ink, a little wider than its advance.
        m_hint = TrailingIconLabelStyle::sizeHint(font(), m_label) + QSize(2, 2 * padding);
    return m_hint;
}

void EvidenceLinkButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_hint = QSize();
}

QSize EvidenceLinkButton::minimumSizeHint() const
{
    const QSize one = sizeHint();
    return {qMin(one.width(), 60), one.height()};
}

int EvidenceLinkButton::heightForWidth(int width) const
{
    if (width >= sizeHint().width())
        return sizeHint().height();
    return TrailingIconLabelStyle::sizeHint(font(), m_label, true, width).height() + 2 * padding;
}

void EvidenceLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor accent = ReadingPalette::accent().resolve(this);
    // Breaking lines measures a little wider than one line does: a button at its natural width
    // keeps its one line.
    const bool wrap = width() < sizeHint().width() - 2;
    TrailingIconLabelStyle::paint(painter, rect().adjusted(0, padding, 0, -padding),
        Qt::AlignLeading | Qt::AlignVCenter, font(), m_label, u"arrow.up.right"_s,
        isDown() ? accent.darker(130) : accent, wrap);
    if (FocusRing::shown(this)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
