/*
 * Builds a centred column of symbol, title, description and an optional button between two equal
 * stretches. The constructor makes everything but the button; the description starts hidden and is
 * shown by its text, and the button is inserted the first time an action is set. The labels hold
 * the title and description themselves, so the getters read them back from there.
 */
#include "Detail/EmptyStateView.h"

#include "Detail/ColorTint.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/Appearance.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

EmptyStateView::EmptyStateView(const QString &symbol, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolLabel(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(this))
{
    setObjectName(u"empty-state"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 24, 48, 24);
    layout->setSpacing(10);
    layout->addStretch(1);

    m_symbolLabel->setAlignment(Qt::AlignCenter);
    // The label shows only a pixmap, so the title gives it a name to be read out.
    m_symbolLabel->setAccessibleName(title);
    // The colour is fixed in the pixmap once drawn, so a change of appearance needs a new image,
    // not just a repaint.
    const auto paintSymbol = [this] {
        m_symbolLabel->setPixmap(QPixmap::fromImage(SymbolIcon::image(
            m_symbol, symbolSide, ReadingPalette::secondary().resolve(Appearance::shared().isDark()), devicePixelRatioF())));
    };
    paintSymbol();
    connect(&Appearance::shared(), &Appearance::changed, m_symbolLabel, paintSymbol);
    layout->addWidget(m_symbolLabel);

    m_title->setObjectName(u"empty-state-title"_s);
    // Plain text keeps a title containing markup as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyle::font(TextStyle::Title2, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    AccessibleRole::set(m_title, QAccessible::Heading);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);

    m_description->setObjectName(u"empty-state-description"_s);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_description->setFont(TextStyle::font(TextStyle::Body));
    ColorTint::apply(m_description, ReadingPalette::secondary());
    m_description->hide();
    // Full width, its lines centred: a label placed at its own size hint breaks a long quote off.
    layout->addWidget(m_description);
    layout->addStretch(1);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

void EmptyStateView::setDescription(const QString &description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

QPushButton *EmptyStateView::setAction(const QString &text, const QString &objectName)
{
    // Later calls relabel the same button, so connections a caller made to it remain; connecting
    // its click is left to the caller.
    if (!m_action) {
        m_action = new QPushButton(this);
        m_action->setAutoDefault(false);
        KeyActivation::install(m_action);
        // The cast relies on the constructor's layout. That holds five items before the button
        // (stretch, symbol, title, description, stretch), so the button goes in at index 4 and the
        // last stretch moves to 5.
        auto *layout = static_cast<QVBoxLayout *>(this->layout());
        // Before the closing stretch.
        layout->insertWidget(layout->count() - 1, m_action, 0, Qt::AlignHCenter);
    }
    m_action->setText(text);
    m_action->setAccessibleName(text);
    m_action->setObjectName(objectName);
    return m_action;
}
