#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class CoverThumbnails;
class QPropertyAnimation;
class QScrollArea;
class QShortcut;
class ResumeCard;
class ResumeControls;

// The continue-reading strip of the home page: up to five article cards, one filling the visible
// width at a time, paged by hand (horizontal wheel, touchpad, touch), by the corner arrows or by
// Alt+Left/Right. Whatever pages it, it comes to rest with a card at its leading edge, and
// `selected` names that card. A card asks for its article to be opened; the page button asks for
// the whole reading list.
class ResumeShelf : public QWidget
{
    Q_OBJECT

public:
    using ProgressMap = QMap<QString, ReadingProgress>;

    static constexpr int maximumCards = 5;
    static constexpr int animationMilliseconds = 250;

    // Keeps the first five of `articles`.
    ResumeShelf(QList<Article> articles, ProgressMap progress, QWidget *parent = nullptr);
    ~ResumeShelf() override;

    const QList<Article> &articles() const { return m_articles; }
    // A new sequence of ids goes back to the first card, without animation; the same ids in the
    // same order only update the cards.
    void setArticles(QList<Article> articles);
    void setProgress(ProgressMap progress);

    // The id of the card at the leading edge; none until paged.
    const std::optional<QString> &selected() const { return m_selected; }
    // Scrolls to that card at once.
    void setSelected(const std::optional<QString> &id);
    // The position of the selected card; 0 when none is selected or it is not shown.
    int index() const;
    // What an arrow does: one card on, animated unless motion is reduced; nothing past either end.
    void step(int delta);
    // A page animation is running.
    bool isAnimating() const;

    // Large type and reduced motion follow the desktop (Appearance) unless set here.
    bool largeType() const { return m_largeType; }
    void setLargeType(bool large);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    void setThumbnails(CoverThumbnails *loader);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectedChanged(const std::optional<QString> &selected);
    void openRequested(const Article &article);
    void showAllRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildCards();
    void relayout();
    int pageWidth() const;
    int scrollValue() const;
    void scrollTo(int value, bool animated);
    // Selects the card at `position` and scrolls it to the leading edge.
    void select(int position, bool animated);
    void setSelectedId(const std::optional<QString> &id);
    void updateControls();
    // Makes the card at the leading edge the shelf's one Tab stop among the cards.
    void updateTabStop();
    // A scroll that came to rest by itself (touch, focus) names the card it rests on.
    void followScroll();
    bool wheel(QWheelEvent *event);
    void settleDrag();
    std::optional<ReadingProgress> progressOf(const QString &id) const;

    QList<Article> m_articles;
    ProgressMap m_progress;
    std::optional<QString> m_selected;
    bool m_largeType = false;
    bool m_reduceMotion = false;
    QPointer<CoverThumbnails> m_thumbnails;

    QScrollArea *m_strip;
    QWidget *m_row;
    QList<ResumeCard *> m_cards;
    ResumeControls *m_controls;
    QPropertyAnimation *m_animation;
    QShortcut *m_previousShortcut;
    QShortcut *m_nextShortcut;

    // Hand paging: a touchpad gesture follows the fingers and settles when it ends; wheel notches
    // page once they add up to one notch.
    enum class Gesture { None, Undecided, Horizontal, Vertical };
    Gesture m_gesture = Gesture::None;
    bool m_lastGestureHorizontal = false;
    int m_dragStart = 0;
    int m_dragStartIndex = 0;
    int m_wheelSum = 0;
};
