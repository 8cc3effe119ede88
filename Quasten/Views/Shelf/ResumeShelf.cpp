#include "Views/Shelf/ResumeShelf.h"

#include "Views/Theme/Appearance.h"
#include "Views/Article/CoverThumbnails.h"
#include "Views/Shelf/ResumeCard.h"
#include "Views/Shelf/ResumeControls.h"
#include "Views/Shelf/ResumePageButton.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Controls/SymbolButton.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QShortcut>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr int controlsMargin = 20;
// One notch of an ordinary wheel.
constexpr int notch = 120;
// A touchpad swipe over this share of a card pages even when it ends nearer the card it left.
constexpr double swipeShare = 0.15;

QList<QString> idsOf(const QList<Article> &articles)
{
    QList<QString> ids;
    for (const Article &article : articles)
        ids.append(article.id);
    return ids;
}
} // namespace

ResumeShelf::ResumeShelf(QList<Article> articles, ProgressMap progress, QWidget *parent)
    : QWidget(parent)
    , m_articles(articles.mid(0, maximumCards))
    , m_progress(std::move(progress))
    , m_largeType(Appearance::shared().largeText())
    , m_reduceMotion(Appearance::shared().reduceMotion())
    , m_strip(new QScrollArea(this))
    , m_row(new QWidget)
    , m_controls(new ResumeControls(this))
{
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->setWidget(m_row);
    m_strip->viewport()->installEventFilter(this);

    QScrollBar *bar = m_strip->horizontalScrollBar();
    m_animation = new QPropertyAnimation(bar, "value", this);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        // Each card cuts its corners to the strip's frame, so a moved card is painted anew rather
        // than copied.
        m_row->update();
        followScroll();
    });

    QScroller::grabGesture(m_strip->viewport(), QScroller::TouchGesture);
    QScroller *scroller = QScroller::scroller(m_strip->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);
    connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Pressed || state == QScroller::Dragging)
            m_animation->stop();
        else if (state == QScroller::Inactive)
            followScroll();
    });

    connect(m_controls->previous(), &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(m_controls->next(), &QAbstractButton::clicked, this, [this] { step(1); });
    connect(m_controls->page(), &QAbstractButton::clicked, this, &ResumeShelf::showAllRequested);

    // Alt+arrows stand for the Option-arrow shortcuts. Alt+Left is also Back: the shortcuts belong
    // to the shelf's window only while the shelf is visible (Qt leaves out shortcuts of hidden
    // widgets), that is while its page is shown with nothing pushed on top and Back has nowhere to
    // go, and only while their arrow could step.
    m_previousShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    m_nextShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    for (QShortcut *shortcut : {m_previousShortcut, m_nextShortcut})
        shortcut->setContext(Qt::WindowShortcut);
    connect(m_previousShortcut, &QShortcut::activated, this, [this] { step(-1); });
    connect(m_nextShortcut, &QShortcut::activated, this, [this] { step(1); });

    connect(&Appearance::shared(), &Appearance::largeTextChanged, this, &ResumeShelf::setLargeType);
    connect(&Appearance::shared(), &Appearance::reduceMotionChanged, this, &ResumeShelf::setReduceMotion);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuildCards();
}

ResumeShelf::~ResumeShelf() = default;

void ResumeShelf::setArticles(QList<Article> articles)
{
    articles = articles.mid(0, maximumCards);
    const bool sameIds = idsOf(articles) == idsOf(m_articles);
    m_articles = std::move(articles);
    if (sameIds) {
        for (qsizetype i = 0; i < m_cards.size(); ++i)
            m_cards[i]->setArticle(m_articles[i]);
        updateGeometry();
        return;
    }
    m_animation->stop();
    rebuildCards();
    setSelectedId(m_articles.isEmpty() ? std::nullopt : std::optional<QString>(m_articles.first().id));
    scrollTo(0, false);
    updateControls();
}

void ResumeShelf::setProgress(ProgressMap progress)
{
    if (m_progress == progress)
        return;
    m_progress = std::move(progress);
    for (ResumeCard *card : std::as_const(m_cards))
        card->setProgress(progressOf(card->article().id));
}

std::optional<ReadingProgress> ResumeShelf::progressOf(const QString &id) const
{
    const auto found = m_progress.constFind(id);
    if (found == m_progress.cend())
        return std::nullopt;
    return *found;
}

void ResumeShelf::setThumbnails(CoverThumbnails *loader)
{
    m_thumbnails = loader;
    for (ResumeCard *card : std::as_const(m_cards))
        card->setThumbnails(loader);
}

void ResumeShelf::rebuildCards()
{
    // A card that goes with the keyboard on it leaves it on the shelf, for the card that comes.
    bool cardHadFocus = false;
    for (ResumeCard *card : std::as_const(m_cards)) {
        if (FocusHandoff::holds(card)) {
            FocusHandoff::away(card, this, m_controls->page());
            cardHadFocus = true;
        }
    }
    qDeleteAll(m_cards);
    m_cards.clear();
    // The corner controls come before the cards in Tab order: the card that Tab reaches after
    // them is the one they have just paged to.
    QWidget *before = m_controls->next();
    for (const Article &article : std::as_const(m_articles)) {
        auto *card = new ResumeCard(article, m_row);
        if (m_thumbnails)
            card->setThumbnails(m_thumbnails);
        card->setProgress(progressOf(article.id));
        card->setLargeType(m_largeType);
        card->setFrame(m_strip->viewport());
        card->installEventFilter(this);
        connect(card, &QAbstractButton::clicked, this, [this, card] {
            // A copy: the owner may replace the shelf when it hears of it.
            const Article article = card->article();
            Q_EMIT openRequested(article);
        });
        card->show();
        QWidget::setTabOrder(before, card);
        before = card;
        m_cards.append(card);
    }
    relayout();
    updateTabStop();
    updateControls();
    updateGeometry();
    if (cardHadFocus && FocusHandoff::holds(m_controls->page()) && !m_cards.isEmpty())
        FocusHandoff::give(m_cards.value(index(), m_cards.first()));
}

int ResumeShelf::pageWidth() const
{
    return std::max(1, m_strip->viewport()->width());
}

int ResumeShelf::scrollValue() const
{
    return m_strip->horizontalScrollBar()->value();
}

void ResumeShelf::relayout()
{
    const int width = pageWidth();
    const int height = std::max(1, m_strip->viewport()->height());
    m_row->resize(width * int(std::max<qsizetype>(1, m_cards.size())), height);
    QList<qreal> edges;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setGeometry(int(i) * width, 0, width, height);
        edges.append(qreal(i * width));
    }
    QScroller::scroller(m_strip->viewport())->setSnapPositionsX(edges);
    if (!isAnimating() && m_gesture == Gesture::None)
        m_strip->horizontalScrollBar()->setValue(index() * width);
}

void ResumeShelf::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_strip->setGeometry(rect());
    updateControls();
}

bool ResumeShelf::hasHeightForWidth() const
{
    return true;
}

int ResumeShelf::heightForWidth(int width) const
{
    int height = 0;
    for (const ResumeCard *card : m_cards)
        height = std::max(height, card->contentHeight(width));
    return height;
}

QSize ResumeShelf::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 640;
    return {width, heightForWidth(width)};
}

QSize ResumeShelf::minimumSizeHint() const
{
    return {m_controls->sizeHint().width() + 2 * controlsMargin, 0};
}

int ResumeShelf::index() const
{
    if (!m_selected)
        return 0;
    for (qsizetype i = 0; i < m_articles.size(); ++i) {
        if (m_articles[i].id == *m_selected)
            return int(i);
    }
    return 0;
}

bool ResumeShelf::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ResumeShelf::setSelectedId(const std::optional<QString> &id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    updateTabStop();
    updateControls();
    Q_EMIT selectedChanged(m_selected);
}

void ResumeShelf::setSelected(const std::optional<QString> &id)
{
    setSelectedId(id);
    scrollTo(index() * pageWidth(), false);
}

void ResumeShelf::select(int position, bool animated)
{
    if (position < 0 || position >= m_articles.size())
        return;
    setSelectedId(m_articles[position].id);
    scrollTo(position * pageWidth(), animated);
}

void ResumeShelf::step(int delta)
{
    const int target = index() + delta;
    if (target < 0 || target >= m_articles.size())
        return;
    select(target, !m_reduceMotion);
}

void ResumeShelf::scrollTo(int value, bool animated)
{
    m_animation->stop();
    QScrollBar *bar = m_strip->horizontalScrollBar();
    if (!animated || bar->value() == value) {
        bar->setValue(value);
        return;
    }
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(value);
    m_animation->start();
}

void ResumeShelf::followScroll()
{
    if (isAnimating() || m_gesture != Gesture::None || m_cards.isEmpty())
        return;
    if (QScroller::scroller(m_strip->viewport())->state() != QScroller::Inactive)
        return;
    const int width = pageWidth();
    const int value = scrollValue();
    if (value % width != 0)
        return;
    const int position = value / width;
    if (position != index() && position < m_articles.size())
        setSelectedId(m_articles[position].id);
}

void ResumeShelf::setLargeType(bool large)
{
    if (m_largeType == large)
        return;
    m_largeType = large;
    for (ResumeCard *card : std::as_const(m_cards))
        card->setLargeType(large);
    updateGeometry();
    relayout();
}

void ResumeShelf::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
}

void ResumeShelf::updateTabStop()
{
    // One card is a Tab stop, the one at the leading edge: Tab never reaches a card out of view
    // (focusing it would page the strip to it).
    ResumeCard *current = m_cards.value(index());
    ResumeCard *focused = nullptr;
    for (ResumeCard *card : std::as_const(m_cards)) {
        if (card == current)
            card->setFocusPolicy(Qt::TabFocus);
        else if (FocusHandoff::holds(card))
            focused = card;
    }
    // The keyboard on a card stays on the card shown (Alt+arrows page while it is there).
    if (focused && current)
        FocusHandoff::give(current);
    for (ResumeCard *card : std::as_const(m_cards)) {
        if (card != current)
            card->setFocusPolicy(Qt::NoFocus);
    }
}

void ResumeShelf::updateControls()
{
    const qsizetype count = m_articles.size();
    const int position = index();
    // An arrow that can no longer step, or goes, hands the keyboard on along the shelf as Tab
    // would: the previous arrow to the page button, the next arrow to the card shown.
    QWidget *page = m_controls->page();
    QWidget *shown = m_cards.value(position);
    if (count < 2 || position == 0)
        FocusHandoff::away(m_controls->previous(), this, page);
    if (count < 2 || position + 1 >= count)
        FocusHandoff::away(m_controls->next(), this, shown ? shown : page);
    m_controls->setPage(position, int(count));
    m_previousShortcut->setEnabled(count >= 2 && position > 0);
    m_nextShortcut->setEnabled(count >= 2 && position + 1 < count);
    m_controls->move(width() - m_controls->width() - controlsMargin, height() - m_controls->height() - controlsMargin);
    m_controls->raise();
}

bool ResumeShelf::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_strip->viewport()) {
        if (event->type() == QEvent::Resize)
            relayout();
        else if (event->type() == QEvent::Wheel)
            return wheel(static_cast<QWheelEvent *>(event));
    } else if (event->type() == QEvent::FocusIn) {
        // A card that takes the focus (from assistive technology, say) comes to the leading edge;
        // the card shown taking it again selects nothing.
        const auto found = std::find(m_cards.cbegin(), m_cards.cend(), watched);
        if (found != m_cards.cend() && int(found - m_cards.cbegin()) != index())
            select(int(found - m_cards.cbegin()), !m_reduceMotion);
    }
    return QWidget::eventFilter(watched, event);
}

bool ResumeShelf::wheel(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint delta = pixels.isNull() ? event->angleDelta() : pixels;
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
    QScrollBar *bar = m_strip->horizontalScrollBar();

    switch (event->phase()) {
    case Qt::ScrollBegin:
        m_gesture = Gesture::Undecided;
        m_dragStart = bar->value();
        m_dragStartIndex = index();
        return false;
    case Qt::ScrollUpdate:
        if (m_gesture == Gesture::None || m_gesture == Gesture::Undecided) {
            if (delta.isNull())
                return false;
            m_gesture = horizontal ? Gesture::Horizontal : Gesture::Vertical;
            if (horizontal) {
                m_animation->stop();
                m_dragStart = bar->value();
                m_dragStartIndex = index();
            }
        }
        if (m_gesture != Gesture::Horizontal)
            return false;
        // Without pixel deltas, an eighth of a degree stands for a pixel, as Qt's own scrolling does.
        bar->setValue(bar->value() - (pixels.isNull() ? delta.x() / 8 : delta.x()));
        return true;
    case Qt::ScrollEnd: {
        const bool wasHorizontal = m_gesture == Gesture::Horizontal;
        m_lastGestureHorizontal = wasHorizontal;
        m_gesture = Gesture::None;
        if (wasHorizontal)
            settleDrag();
        return wasHorizontal;
    }
    case Qt::ScrollMomentum:
        // The swipe has already settled on its card.
        return m_lastGestureHorizontal;
    case Qt::NoScrollPhase:
        break;
    }

    if (!horizontal)
        return false;
    if (isAnimating()) {
        // Notches that arrive while a page moves belong to that page.
        m_wheelSum = 0;
        return true;
    }
    m_wheelSum += event->angleDelta().x() != 0 ? event->angleDelta().x() : delta.x();
    if (std::abs(m_wheelSum) >= notch) {
        const int direction = m_wheelSum < 0 ? 1 : -1;
        m_wheelSum = 0;
        step(direction);
    }
    return true;
}

void ResumeShelf::settleDrag()
{
    if (m_cards.isEmpty())
        return;
    const int width = pageWidth();
    const int value = scrollValue();
    int target = int(std::lround(double(value) / width));
    const int moved = value - m_dragStart;
    if (target == m_dragStartIndex && std::abs(moved) > swipeShare * width)
        target += moved > 0 ? 1 : -1;
    target = std::clamp(target, 0, int(m_articles.size()) - 1);
    select(target, !m_reduceMotion);
}
