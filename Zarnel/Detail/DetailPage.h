#pragma once

#include <QScrollArea>
#include <QString>

#include <optional>

class QVBoxLayout;

// The frame both detail pages share: a vertically scrolling page holding one column, at most 625 px
// wide, centred, inset 34 px on every side, its elements 15 px apart and left-aligned. The page
// swaps its whole content at once and keeps the reader's place across the swap: the scroll
// position, and the keyboard on the control that stands where the one that had it stood.
class DetailPage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 625;
    static constexpr int inset = 34;
    static constexpr int spacing = 15;

    // Where the reader of a page is: how far it is scrolled and which control has the keyboard,
    // by its object name and which of the controls of that name it is.
    struct Place {
        int scroll = 0;
        QString focus;
        int occurrence = 0;

        friend bool operator==(const Place &, const Place &) = default;
    };

    explicit DetailPage(QWidget *parent = nullptr);

    // A fresh, empty content widget laid out as the column (15 px between elements); fill it and
    // hand it to setContent.
    static QWidget *makeContent(QVBoxLayout **layout = nullptr);
    // Replaces the column's content; the old one goes once the events in flight have been handled
    // (a click in it may still be running). The scroll position stays where it was, as far as the
    // new content reaches, and a control of the old content that had the keyboard hands it to its
    // counterpart in the new one (the same name, else the control nearest its place).
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // The column's geometry within the scrolled canvas.
    QRect columnGeometry() const;

    // The reader's place now; no focus when the keyboard is elsewhere.
    Place place() const;
    // Comes back to a place the page (or an earlier page of the same thing) had: the scroll as soon
    // as the content reaches it, unless the user scrolls first.
    void restore(const Place &place);
    // The control of the place given to restore(), when the content has it.
    QWidget *restoredControl() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void arrange();
    void applyPendingScroll();
    QWidget *controlOf(const Place &place, QWidget *content) const;
    // The control of `content` that can take the keyboard nearest to `y` in the canvas.
    QWidget *nearestControl(QWidget *content, int y) const;

    QWidget *m_canvas;
    QWidget *m_content = nullptr;
    std::optional<int> m_pendingScroll;
    std::optional<Place> m_restored;
};
