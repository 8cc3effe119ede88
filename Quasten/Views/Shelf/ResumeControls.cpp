/*
 * Joins two arrows and a page button in one row and turns a zero-based position into what they
 * show. The buttons only report clicks; the owner moves the page and then calls setPage(), which
 * brings arrows, number and size up to date.
 */
#include "Views/Shelf/ResumeControls.h"

#include "Views/Theme/ReadingPalette.h"
#include "Views/Shelf/ResumePageButton.h"
#include "Views/Controls/SymbolButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

ResumeControls::ResumeControls(QWidget *parent)
    : QWidget(parent)
    , m_previous(new SymbolButton(u"chevron.left"_s, this))
    , m_page(new ResumePageButton(this))
    , m_next(new SymbolButton(u"chevron.right"_s, this))
{
    m_previous->setObjectName(u"resume-previous"_s);
    m_previous->setAccessibleName(u"上一项"_s);
    m_next->setObjectName(u"resume-next"_s);
    m_next->setAccessibleName(u"下一项"_s);
    for (SymbolButton *arrow : {m_previous, m_next})
        arrow->setSymbolSize(16);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(0);
    row->addWidget(m_previous, 0, Qt::AlignVCenter);
    row->addWidget(m_page, 0, Qt::AlignVCenter);
    row->addWidget(m_next, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ResumeControls::setPage(int index, int count)
{
    const bool arrows = count >= 2;
    m_previous->setVisible(arrows);
    m_next->setVisible(arrows);
    // At index 0 of 5 the previous arrow is disabled and the page reads 1 of 5; at index 4 the
    // next arrow is disabled.
    m_previous->setEnabled(index - 1 >= 0);
    m_next->setEnabled(index + 1 < count);
    m_page->setPage(index + 1, count);
    // Hidden arrows or a longer number change the width, and the shelf reads it straight
    // afterwards to place the controls in its corner.
    adjustSize();
}

void ResumeControls::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ReadingPalette::paper().resolve(this);
    fill.setAlphaF(0.94f);
    QPainterPath capsule;
    const QRectF box(rect());
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, fill);
}
