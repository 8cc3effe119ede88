/*
 * Builds a vertical scroll area around a frame that centres one column, with the title at the top
 * and the page's content layout below it. The constructor sets the fixed structure, and
 * setNarrow() sets the margins and maximum width that depend on the window.
 */
#include "Pages/ListingPage.h"

#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ListingPage::ListingPage(const QString &title, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls in the page, not to the page itself.
    setFocusPolicy(Qt::NoFocus);
    // Makes the frame follow the viewport's width; the centring below relies on it.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *frame = new QWidget(this);
    frame->setObjectName(u"listing-frame"_s);
    auto *centred = new QHBoxLayout(frame);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    m_column = new QWidget(frame);
    m_column->setObjectName(u"listing-column"_s);
    // In a 1400 px viewport the wide column stops at 1042 px and the stretches take 179 px each.
    centred->addStretch(0);
    centred->addWidget(m_column, 1);
    centred->addStretch(0);

    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(18);
    m_title = makeTitle(title, m_column);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(18);
    column->addLayout(m_content);
    // Takes up spare height, so short content stays at the top.
    column->addStretch(1);
    setWidget(frame);
    // Must come after the column has its layout, which setNarrow() uses unchecked.
    setNarrow(false);
}

QLabel *ListingPage::makeTitle(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setObjectName(u"page-title"_s);
    // A folder's name may be the title.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TextStyle::bookTitle(34, QFont::DemiBold));
    label->setAccessibleName(title);
    AccessibleRole::set(label, QAccessible::Heading);
    return label;
}

void ListingPage::setTitleShown(bool shown)
{
    m_title->setVisible(shown);
}

void ListingPage::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

QString ListingPage::title() const
{
    return m_title->text();
}

void ListingPage::setNarrow(bool narrow)
{
    const int side = sidePadding(narrow);
    m_column->layout()->setContentsMargins(side, 18, side, 34);
    m_column->setMaximumWidth(columnWidth(narrow));
}
