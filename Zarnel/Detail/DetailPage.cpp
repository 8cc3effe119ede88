#include "Detail/DetailPage.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

DetailPage::DetailPage(QWidget *parent)
    : QScrollArea(parent)
    , m_canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls in the page, not to the page itself.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas is sized here from the column's height for the viewport's width: the scroll
    // area's own resizing ignores a child's maximum width when it asks for a height.
    setWidgetResizable(false);
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
}

QWidget *DetailPage::makeContent(QVBoxLayout **layout)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    if (layout)
        *layout = column;
    return content;
}

void DetailPage::setContent(QWidget *content)
{
    const int position = verticalScrollBar()->value();
    if (m_content) {
        m_content->removeEventFilter(this);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_content->setParent(m_canvas);
        m_content->installEventFilter(this);
        m_content->show();
    }
    arrange();
    verticalScrollBar()->setValue(position);
}

QRect DetailPage::columnGeometry() const
{
    return m_content ? m_content->geometry() : QRect();
}

bool DetailPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_content && event->type() == QEvent::LayoutRequest)
        || (watched == viewport() && event->type() == QEvent::Resize))
        arrange();
    return QScrollArea::eventFilter(watched, event);
}

void DetailPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    arrange();
}

void DetailPage::arrange()
{
    const int width = viewport()->width();
    const int columnWidth = std::clamp(width - 2 * inset, 0, maximumColumnWidth);
    int height = 0;
    if (m_content) {
        QLayout *layout = m_content->layout();
        if (layout) {
            layout->activate();
            height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(columnWidth)
                                                 : layout->totalSizeHint().height();
        } else {
            height = m_content->hasHeightForWidth() ? m_content->heightForWidth(columnWidth)
                                                    : m_content->sizeHint().height();
        }
        m_content->setGeometry((width - columnWidth) / 2, inset, columnWidth, height);
    }
    m_canvas->resize(width, height + 2 * inset);
}
