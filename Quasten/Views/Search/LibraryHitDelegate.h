#pragma once

#include "Library/LibraryHit.h"

#include <QStyledItemDelegate>

#include <limits>

class QPainter;

// Draws a row of LibraryHitModel as the hit's label: its title (headline, at most 2 lines), the
// field it was found in (caption, secondary colour, all of it) and, when there is one, the snippet
// (callout, at most 3 lines); text cut short ends in "…". The first plain occurrence of the matched text is
// marked yellow, in the snippet, or in the title when there is no snippet. A divider closes the row.
// Text is laid out with QTextLayout as plain text: titles and snippets come from the service.
class LibraryHitDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The label alone, for rows that wrap it in their own frame: its height at `width`, and
    // drawing it into `rect` with the colours of the appearance in effect on `widget`.
    static int labelHeight(const LibraryHit &hit, int width);
    static void paintLabel(QPainter *painter, const QRect &rect, const LibraryHit &hit, const QWidget *widget);

    // Space above and below the label, and between its lines of text.
    static constexpr int verticalInset = 9;
    static constexpr int spacing = 5;
    static constexpr int titleLines = 2;
    static constexpr int snippetLines = 3;
    static constexpr int unlimitedLines = std::numeric_limits<int>::max();
};
