#include "Pages/IconLine.h"

#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

IconLine::IconLine(const QString &symbol, const ReadingColor &colour, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_colour(colour), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon->setVisible(!symbol.isEmpty());
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(TextStyle::font(TextStyle::Callout));
    row->addWidget(m_text, 1);
    // Read as one status line, named by its text. The label inside is left out, and given a name
    // of its own so that it never announces its text itself (a label does while it has none).
    AccessibleRole::setStatusText(this, QString());
    AccessibleRole::hide(m_icon);
    AccessibleRole::hide(m_text);
    m_text->setAccessibleName(u"-"_s);
    recolour();
}

void IconLine::setText(const QString &text)
{
    // Set on every refresh of its page: only a new text is news.
    if (m_text->text() == text)
        return;
    m_text->setText(text);
    AccessibleRole::setStatusText(this, text);
}

QString IconLine::text() const
{
    return m_text->text();
}

void IconLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void IconLine::recolour()
{
    const QColor colour = m_colour.resolve(this);
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::WindowText, colour);
    m_text->setPalette(colours);
    if (!m_symbol.isEmpty()) {
        const int side = TextStyle::pixelSize(TextStyle::Callout);
        m_icon->setPixmap(QPixmap::fromImage(SymbolIcon::image(m_symbol, side, colour, devicePixelRatioF())));
        m_icon->setContentsMargins(0, 2, 0, 0);
    }
}
