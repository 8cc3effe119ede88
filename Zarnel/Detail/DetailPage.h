#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The frame both detail pages share: a vertically scrolling page holding one column, at most 625 px
// wide, centred, inset 34 px on every side, its elements 15 px apart and left-aligned. The page
// swaps its whole content at once and keeps the scroll position across the swap.
class DetailPage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 625;
    static constexpr int inset = 34;
    static constexpr int spacing = 15;

    explicit DetailPage(QWidget *parent = nullptr);

    // A fresh, empty content widget laid out as the column (15 px between elements); fill it and
    // hand it to setContent.
    static QWidget *makeContent(QVBoxLayout **layout = nullptr);
    // Replaces the column's content; the old one goes once the events in flight have been handled
    // (a click in it may still be running). The scroll position stays where it was, as far as the
    // new content reaches.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // The column's geometry within the scrolled canvas.
    QRect columnGeometry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QWidget *m_canvas;
    QWidget *m_content = nullptr;
};
