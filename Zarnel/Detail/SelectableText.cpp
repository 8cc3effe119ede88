/*
 * Shows plain text in a read-only editor that reports the height its text needs. The same text,
 * font and line gap go into the shown document and a measuring twin, so heightForWidth can try a
 * width on the twin without rewrapping what is on screen.
 */
#include "Detail/SelectableText.h"


#include <QAbstractTextDocumentLayout>
#include <QtMath>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

SelectableText::SelectableText(const QString &text, const QFont &font, int lineGap, QWidget *parent)
    : QTextEdit(parent)
    , m_text(text)
    , m_lineGap(lineGap)
    , m_measure(std::make_unique<QTextDocument>())
{
    setReadOnly(true);
    // Set after setReadOnly, which changes the interaction flags itself.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Focus comes by click, which leaves the text out of the Tab order.
    setFocusPolicy(Qt::ClickFocus);
    setFont(font);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDefaultFont(font);
    m_measure->setDefaultFont(font);
    fill(*document());
    fill(*m_measure);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new document size makes the parent layout ask for the height again.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { updateGeometry(); });
}

void SelectableText::fill(QTextDocument &document) const
{
    // Qt's default document margin would add to the measured height and inset the text.
    document.setDocumentMargin(0);
    document.setPlainText(m_text);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_lineGap, QTextBlockFormat::LineDistanceHeight);
    // Merged after setPlainText, which replaces the document's content; the selection covers every
    // paragraph.
    cursor.mergeBlockFormat(format);
}

int SelectableText::heightForWidth(int width) const
{
    m_measure->setTextWidth(width);
    return qCeil(m_measure->size().height());
}

QSize SelectableText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {40, heightForWidth(qMax(40, width()))};
}
