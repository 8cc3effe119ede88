#include "Pages/IconLine.h"

#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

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
    // Read as one status line, by its name, whenever its text changes.
    AccessibleRole::set(this, QAccessible::StatusBar);
    AccessibleRole::hide(m_icon);
    AccessibleRole::hide(m_text);
    recolour();
}

void IconLine::setText(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(text);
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
