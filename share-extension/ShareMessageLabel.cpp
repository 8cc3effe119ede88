#include "ShareMessageLabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString ellipsis = u"…"_s;

// Lays `text` out in lines of `width`, breaking anywhere; gives the number of lines and the size
// they take.
int layOut(QTextLayout &layout, const QString &text, const QFont &font, qreal width, QSize *extent = nullptr)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (extent)
        *extent = QSize(int(std::ceil(widest)), int(std::ceil(y)));
    return layout.lineCount();
}

// Where each user-perceived character of `text` ends, so a shortened text never splits one.
QList<qsizetype> graphemeEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        ends.append(next);
    return ends;
}

// The first `kept` - kept / 2 and the last kept / 2 characters of `text` around the ellipsis.
QString shortened(const QString &text, const QList<qsizetype> &ends, qsizetype kept)
{
    const qsizetype count = ends.size();
    const qsizetype front = kept - kept / 2;
    const qsizetype back = kept / 2;
    const qsizetype frontEnd = front == 0 ? 0 : ends.at(front - 1);
    const qsizetype backStart = back == 0 ? text.size() : ends.at(count - back - 1);
    return text.left(frontEnd) + ellipsis + text.mid(backStart);
}

// The sheet's status line for assistive technology: Orca reads a status bar's name again whenever
// it changes (Qt 6.4 has no announcement call).
QAccessibleInterface *statusLine(const QString &className, QObject *object)
{
    if (className == "ShareMessageLabel"_L1 && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
    return nullptr;
}

} // namespace

ShareMessageLabel::ShareMessageLabel(QWidget *parent)
    : QWidget(parent)
    , m_layout(std::make_unique<QTextLayout>())
{
    static const bool installed = [] {
        QAccessible::installFactory(statusLine);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    relayout();
}

void ShareMessageLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    relayout();
}

int ShareMessageLabel::lineCount() const
{
    return m_layout->lineCount();
}

QSize ShareMessageLabel::sizeHint() const
{
    return m_extent;
}

QSize ShareMessageLabel::minimumSizeHint() const
{
    return m_extent;
}

void ShareMessageLabel::relayout()
{
    const QFont shownFont = font();
    QSize extent;
    m_shown = m_text;
    if (layOut(*m_layout, m_text, shownFont, widest, &extent) > maximumLines) {
        // The most characters that still fit, found by halving: fewer kept never takes more lines.
        const QList<qsizetype> ends = graphemeEnds(m_text);
        qsizetype fits = 0;
        qsizetype tooMany = ends.size();
        while (tooMany - fits > 1) {
            const qsizetype middle = (fits + tooMany) / 2;
            QTextLayout trial;
            if (layOut(trial, shortened(m_text, ends, middle), shownFont, widest) <= maximumLines)
                fits = middle;
            else
                tooMany = middle;
        }
        m_shown = shortened(m_text, ends, fits);
        layOut(*m_layout, m_shown, shownFont, widest, &extent);
    }
    m_extent = extent;
    updateGeometry();
    update();
}

void ShareMessageLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    m_layout->draw(&painter, QPointF(0, 0));
}

void ShareMessageLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        relayout();
    QWidget::changeEvent(event);
}
