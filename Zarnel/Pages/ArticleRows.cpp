#include "Pages/ArticleRows.h"

#include "Library/LibraryStore.h"
#include "Pages/ArticleRow.h"
#include "Views/OrganizeButton.h"
#include "Views/PersonalEditor.h"
#include "Views/ReadingPalette.h"
#include "Views/RetryArticleButton.h"
#include "Views/SymbolIcon.h"
#include "Views/TextStyle.h"
#include "Window/Destination.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ArticleRows::ArticleRows(PelloryState *state, LibraryStore *store, bool showingPosition, QWidget *parent)
    : QWidget(parent), m_state(state), m_store(store), m_showingPosition(showingPosition), m_empty(new QWidget(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(12);
    m_message = new QLabel(m_empty);
    m_message->setObjectName(u"rows-empty"_s);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    emptyLayout->addWidget(m_message);
    m_capture = new QPushButton(u"收藏链接"_s, m_empty);
    m_capture->setObjectName(u"capture-first-link"_s);
    m_capture->setDefault(false);
    m_capture->setAutoDefault(false);
    emptyLayout->addWidget(m_capture, 0, Qt::AlignLeft);
    connect(m_capture, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->requestCapture();
    });

    if (m_state) {
        connect(m_state, &PelloryState::shelfChanged, this, &ArticleRows::renderEmpty);
        connect(m_state, &PelloryState::filterChanged, this, &ArticleRows::renderEmpty);
        connect(m_state, &PelloryState::narrowChanged, this, &ArticleRows::renderNarrow);
    }
    if (m_store) {
        connect(m_store, &LibraryStore::captureIDsChanged, this, &ArticleRows::renderEmpty);
        connect(m_store, &LibraryStore::tokenChanged, this, &ArticleRows::renderEmpty);
        if (m_showingPosition)
            connect(m_store, &LibraryStore::progressChanged, this, &ArticleRows::renderLines);
    }
    recolour();
    renderEmpty();
    updateHeight();
}

int ArticleRows::stride()
{
    return ArticleRowButton::rowHeight() + dividerHeight;
}

void ArticleRows::setEmptyText(const QString &text)
{
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    renderEmpty();
}

void ArticleRows::setScrollArea(QScrollArea *area)
{
    if (m_scroll == area)
        return;
    if (m_scroll) {
        m_scroll->verticalScrollBar()->disconnect(this);
        m_scroll->viewport()->removeEventFilter(this);
    }
    m_scroll = area;
    m_viewport = area ? area->viewport() : nullptr;
    if (m_scroll) {
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ArticleRows::relayout);
        m_viewport->installEventFilter(this);
    }
    relayout();
}

void ArticleRows::findScrollArea()
{
    if (m_scroll)
        return;
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            setScrollArea(area);
            return;
        }
    }
}

void ArticleRows::setArticles(const QList<Article> &articles)
{
    // One hash operation per article: lists are long and ids nearly always distinct.
    QList<Key> keys;
    keys.reserve(articles.size());
    QHash<QString, int> first;
    first.reserve(articles.size());
    QHash<Key, int> repeats;
    QHash<QString, int> repeated;
    for (int i = 0; i < articles.size(); ++i) {
        const QString &id = articles[i].id;
        int &slot = first[id];
        if (slot == 0) {
            slot = i + 1;
            keys.append(Key {id, 0});
        } else {
            const Key key {id, ++repeated[id]};
            repeats.insert(key, i);
            keys.append(key);
        }
    }
    m_articles = articles;
    m_keys = std::move(keys);
    m_first = std::move(first);
    m_repeats = std::move(repeats);

    // Rows of articles still listed take the new value in place; the others go.
    for (auto it = m_live.begin(); it != m_live.end();) {
        const int found = indexOfKey(it.key());
        if (found >= 0) {
            showInRow(it.value(), found);
            ++it;
            continue;
        }
        ArticleRow *row = it.value();
        it = m_live.erase(it);
        if (row->isIdle())
            release(row);
        else
            row->deleteLater();
    }
    renderEmpty();
    updateHeight();
    relayout();
    update();
}

QString ArticleRows::secondLine(const Article &article) const
{
    if (!m_showingPosition)
        return article.statusLabel();
    std::optional<ReadingProgress> progress;
    if (m_store) {
        const auto found = m_store->progress().constFind(article.id);
        if (found != m_store->progress().cend())
            progress = found.value();
    }
    return article.resumeLabel(progress);
}

void ArticleRows::showInRow(ArticleRow *row, int index)
{
    row->setArticle(m_articles[index], secondLine(m_articles[index]));
    row->setNarrow(m_state && m_state->narrow());
    place(row, index);
}

void ArticleRows::place(ArticleRow *row, int index)
{
    row->setGeometry(0, index * stride(), width(), ArticleRowButton::rowHeight());
    if (row->isHidden())
        row->show();
}

ArticleRow *ArticleRows::takeRow()
{
    if (!m_pool.isEmpty())
        return m_pool.takeLast();
    auto *row = new ArticleRow(m_store, this);
    ++m_created;
    connect(row, &ArticleRow::activated, this, &ArticleRows::activate);
    connect(row, &ArticleRow::folderChosen, this, [this](const QString &folder) {
        if (m_state)
            m_state->select(Shelf::Library, CollectionFilter::folder(folder));
    });
    // A row that stops being busy while out of view can be reused.
    connect(row, &ArticleRow::busyChanged, this, &ArticleRows::relayout, Qt::QueuedConnection);
    return row;
}

void ArticleRows::release(ArticleRow *row)
{
    row->hide();
    m_pool.append(row);
}

void ArticleRows::activate(const Article &article)
{
    if (!m_state)
        return;
    if (article.status == "ready"_L1)
        m_state->openReader(article, false);
    else
        m_state->push(Destination::article(article.id));
}

void ArticleRows::relayout()
{
    findScrollArea();
    if (m_articles.isEmpty()) {
        for (auto it = m_live.begin(); it != m_live.end(); it = m_live.erase(it))
            release(it.value());
        return;
    }
    // The part of the list in view, in this widget's coordinates, with a screen on either side.
    QRect view;
    if (m_scroll && m_scroll->viewport()->isAncestorOf(this)) {
        const QWidget *viewport = m_scroll->viewport();
        view = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    } else {
        view = visibleRegion().boundingRect();
    }
    const int screen = std::max(view.height(), 1);
    const int top = view.top() - screen;
    const int bottom = view.bottom() + screen;
    const int last = int(m_articles.size()) - 1;
    const int first = std::clamp(top / stride(), 0, last);
    const int end = std::clamp(bottom / stride(), 0, last);
    const bool anything = view.isValid() && bottom >= 0 && top <= height();

    for (auto it = m_live.begin(); it != m_live.end();) {
        const int index = indexOfKey(it.key());
        const bool wanted = anything && index >= first && index <= end;
        if (!wanted && it.value()->isIdle()) {
            release(it.value());
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    if (!anything)
        return;
    for (int index = first; index <= end; ++index) {
        const Key &key = m_keys[index];
        if (m_live.contains(key))
            continue;
        ArticleRow *row = takeRow();
        m_live.insert(key, row);
        showInRow(row, index);
    }
}

void ArticleRows::renderLines()
{
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int index = indexOfKey(it.key());
        if (index >= 0)
            it.value()->setArticle(m_articles[index], secondLine(m_articles[index]));
    }
}

void ArticleRows::renderNarrow()
{
    const bool narrow = m_state && m_state->narrow();
    for (ArticleRow *row : std::as_const(m_live))
        row->setNarrow(narrow);
    for (ArticleRow *row : std::as_const(m_pool))
        row->setNarrow(narrow);
}

void ArticleRows::renderEmpty()
{
    const bool empty = m_articles.isEmpty();
    m_empty->setVisible(empty);
    if (!empty)
        return;
    const bool collection = m_state && (m_state->shelf() == Shelf::Home || m_state->filter() == CollectionFilter::active());
    const bool queued = m_store && m_store->queuedCount() >= 1 && !m_showingPosition && collection;
    m_message->setText(queued ? u"恢复连接后会自动提交收藏。"_s : m_emptyText);
    m_capture->setVisible(!m_showingPosition && m_store && !m_store->token().isEmpty() && collection);
    updateHeight();
}

void ArticleRows::recolour()
{
    // The message's palette is its own and no longer follows the application's: set again for
    // every appearance, as is the symbol, painted in one colour.
    QPalette colours = m_message->palette();
    colours.setColor(QPalette::WindowText, ReadingPalette::secondary().resolve(this));
    m_message->setPalette(colours);
    m_capture->setIcon(SymbolIcon::icon(u"plus"_s, 16, palette().color(QPalette::ButtonText)));
}

void ArticleRows::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void ArticleRows::updateHeight()
{
    if (m_articles.isEmpty()) {
        m_empty->adjustSize();
        m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
        setFixedHeight(m_empty->sizeHint().height());
    } else {
        setFixedHeight(int(m_articles.size()) * stride() - dividerHeight);
    }
}

QSize ArticleRows::sizeHint() const
{
    if (m_articles.isEmpty())
        return m_empty->sizeHint();
    return {400, int(m_articles.size()) * stride() - dividerHeight};
}

bool ArticleRows::focusRow(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    findScrollArea();
    if (m_scroll && m_scroll->widget() && m_scroll->widget()->isAncestorOf(this)) {
        const QPoint at = mapTo(m_scroll->widget(), QPoint(0, index * stride()));
        m_scroll->ensureVisible(at.x(), at.y() + ArticleRowButton::rowHeight() / 2, 0, ArticleRowButton::rowHeight() / 2 + 8);
    }
    relayout();
    ArticleRow *row = m_live.value(m_keys[index]);
    if (!row) {
        row = takeRow();
        m_live.insert(m_keys[index], row);
        showInRow(row, index);
    }
    row->button()->setFocus(Qt::OtherFocusReason);
    return true;
}

int ArticleRows::indexOf(const QString &id) const
{
    return m_first.value(id, 0) - 1;
}

int ArticleRows::indexOfKey(const Key &key) const
{
    if (key.second == 0)
        return m_first.value(key.first, 0) - 1;
    return m_repeats.value(key, -1);
}

QList<ArticleRow *> ArticleRows::rowWidgets() const
{
    return m_live.values();
}

ArticleRow *ArticleRows::rowAt(int index) const
{
    if (index < 0 || index >= m_keys.size())
        return nullptr;
    return m_live.value(m_keys[index]);
}

void ArticleRows::paintEvent(QPaintEvent *event)
{
    if (m_articles.size() < 2)
        return;
    // A divider under every row but the last, only where the paint reaches.
    QPainter painter(this);
    const QColor rule = ReadingPalette::rule().resolve(this);
    const int first = std::max(0, event->rect().top() / stride());
    const int last = std::min(int(m_articles.size()) - 2, event->rect().bottom() / stride());
    for (int index = first; index <= last; ++index)
        painter.fillRect(QRect(0, (index + 1) * stride() - dividerHeight, width(), dividerHeight), rule);
}

void ArticleRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int index = indexOfKey(it.key());
        if (index >= 0)
            place(it.value(), index);
    }
    if (m_articles.isEmpty())
        m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
    relayout();
}

void ArticleRows::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void ArticleRows::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    relayout();
}

bool ArticleRows::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport outlives the scroll area's own destructor by a little and still sends events
    // then; comparing against it never touches the half-destroyed area.
    if (event->type() == QEvent::Resize && m_viewport && watched == m_viewport)
        relayout();
    return QWidget::eventFilter(watched, event);
}
