/*
 * Fills a list of reusable row widgets with articles, on top of RowList: the overrides supply the
 * rows, their contents, names and busy state, all by index into m_articles. When there are no
 * articles, a message takes the place of the rows, with a capture button where one applies.
 * Signals from the state and the store refresh the part they concern: the second lines, the narrow
 * flag or the empty message. Opening an article, choosing a folder and capturing a link are handed
 * on to the shared state.
 */
#include "Pages/ArticleRows.h"

#include "Library/LibraryStore.h"
#include "Pages/ArticleRow.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/RetryArticleButton.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Window/Destination.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ArticleRows::ArticleRows(PelloryState *state, LibraryStore *store, bool showingPosition, QWidget *parent)
    : RowList(parent), m_state(state), m_store(store), m_showingPosition(showingPosition), m_empty(new QWidget(this))
{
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
    KeyActivation::install(m_capture);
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
        // Progress shows in the second line only when the list gives reading positions; otherwise
        // that line is the status label, which does not depend on it.
        if (m_showingPosition)
            connect(m_store, &LibraryStore::progressChanged, this, &ArticleRows::renderLines);
    }
    recolour();
    renderEmpty();
}

int ArticleRows::stride()
{
    // The distance from the top of one row to the top of the next. paintEvent() divides by it to
    // find the dividers, so it must agree with how the rows are placed.
    return ArticleRowButton::rowHeight() + dividerHeight;
}

int ArticleRows::rowHeight() const
{
    return ArticleRowButton::rowHeight();
}

void ArticleRows::setEmptyText(const QString &text)
{
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    renderEmpty();
}

void ArticleRows::setArticles(const QList<Article> &articles)
{
    // Stored before the ids are passed on, so that anything asked for by index from then on, as in
    // showItem(), comes from the new list.
    m_articles = articles;
    setIdsOf(articles);
    renderEmpty();
}

QString ArticleRows::secondLine(const Article &article) const
{
    if (!m_showingPosition)
        return ArticlePresentation::statusLabel(article);
    // Stays empty when the store is gone or has no progress for this article; resumeLabel() is
    // given the empty value and decides on the text.
    std::optional<ReadingProgress> progress;
    if (m_store) {
        const auto found = m_store->progress().constFind(article.id);
        if (found != m_store->progress().cend())
            progress = found.value();
    }
    return ArticlePresentation::resumeLabel(article, progress);
}

QString ArticleRows::itemName(int index) const
{
    return ArticlePresentation::displayTitle(m_articles[index]);
}

QString ArticleRows::itemDescription(int index) const
{
    return secondLine(m_articles[index]);
}

void ArticleRows::activateItem(int index)
{
    activate(m_articles[index]);
}

QWidget *ArticleRows::createRow()
{
    auto *row = new ArticleRow(m_store, this);
    connect(row, &ArticleRow::activated, this, &ArticleRows::activate);
    connect(row, &ArticleRow::folderChosen, this, [this](const QString &folder) {
        if (m_state)
            m_state->select(Shelf::Library, CollectionFilter::folder(folder));
    });
    // A row that stops being busy while out of view can be reused.
    connect(row, &ArticleRow::busyChanged, this, &ArticleRows::relayout, Qt::QueuedConnection);
    return row;
}

void ArticleRows::showItem(QWidget *row, int index)
{
    // The rows are made by createRow(), which creates nothing but ArticleRow, so the cast holds
    // here and in the other methods that take a row.
    auto *articleRow = static_cast<ArticleRow *>(row);
    articleRow->setArticle(m_articles[index], secondLine(m_articles[index]));
    articleRow->setNarrow(m_state && m_state->narrow());
}

bool ArticleRows::isRowBusy(QWidget *row) const
{
    return !static_cast<ArticleRow *>(row)->isIdle();
}

QList<QWidget *> ArticleRows::rowControls(QWidget *row) const
{
    auto *articleRow = static_cast<ArticleRow *>(row);
    return {articleRow->folderButton(), articleRow->retryButton(), articleRow->organizeButton()};
}

QList<QWidget *> ArticleRows::rowParts(QWidget *row) const
{
    auto *articleRow = static_cast<ArticleRow *>(row);
    // The controls of rowControls() and the time label, which shows text but cannot be operated.
    return {articleRow->folderButton(), articleRow->timeLabel(), articleRow->retryButton(), articleRow->organizeButton()};
}

void ArticleRows::activate(const Article &article)
{
    if (!m_state)
        return;
    // Only a ready article opens in the reader; one in any other status gets its own page, pushed
    // by id.
    if (article.status == ArticleStatus::Ready)
        m_state->openReader(article, false);
    else
        m_state->push(Destination::article(article.id));
}

void ArticleRows::renderLines()
{
    for (QWidget *row : RowList::rowWidgets()) {
        // A negative index means the row stands for no article at the moment; m_articles must not
        // be read with it.
        const int index = indexOfRow(row);
        if (index >= 0)
            static_cast<ArticleRow *>(row)->setArticle(m_articles[index], secondLine(m_articles[index]));
    }
}

void ArticleRows::renderNarrow()
{
    // Rows waiting to be reused take the flag when they show an article again.
    const bool narrow = m_state && m_state->narrow();
    for (QWidget *row : RowList::rowWidgets())
        static_cast<ArticleRow *>(row)->setNarrow(narrow);
}

void ArticleRows::renderEmpty()
{
    const bool empty = m_articles.isEmpty();
    m_empty->setVisible(empty);
    // The message is worked out only while it shows. setArticles() calls this method each time, so
    // a list that runs empty gets a current text.
    if (!empty)
        return;
    // True on the home shelf and, on any shelf, under the active filter. Both the queued message
    // and the capture button depend on it.
    const bool collection = m_state && (m_state->shelf() == Shelf::Home || m_state->filter() == CollectionFilter::active());
    // One waiting capture is enough: on the home shelf it replaces the set empty text by the note
    // that captures are submitted once the connection is back. A list of reading positions keeps
    // its own text.
    const bool queued = m_store && m_store->queuedCount() >= 1 && !m_showingPosition && collection;
    m_message->setText(queued ? u"恢复连接后会自动提交收藏。"_s : m_emptyText);
    // Offered only with a store that has a token, and not in a list of reading positions.
    m_capture->setVisible(!m_showingPosition && m_store && !m_store->token().isEmpty() && collection);
    // A new text or a hidden button changes the height needed, so the widget is measured and
    // placed after both are set, and the list's own height follows last.
    m_empty->adjustSize();
    m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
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
    RowList::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

int ArticleRows::emptyHeight() const
{
    return m_empty->sizeHint().height();
}

QSize ArticleRows::sizeHint() const
{
    if (m_articles.isEmpty())
        return m_empty->sizeHint();
    return RowList::sizeHint();
}

QList<ArticleRow *> ArticleRows::rowWidgets() const
{
    QList<ArticleRow *> result;
    // Named with its class because the method of the same name here hides it; an unqualified call
    // would recurse without end.
    for (QWidget *row : RowList::rowWidgets())
        result.append(static_cast<ArticleRow *>(row));
    return result;
}

ArticleRow *ArticleRows::rowAt(int index) const
{
    // A null pointer from rowWidgetAt() would stay null through the cast.
    return static_cast<ArticleRow *>(rowWidgetAt(index));
}

void ArticleRows::paintEvent(QPaintEvent *event)
{
    if (m_articles.size() < 2)
        return;
    // A divider under every row but the last, only where the paint reaches.
    QPainter painter(this);
    const QColor rule = ReadingPalette::rule().resolve(this);
    const int step = stride();
    // With a step of 119 and ten articles, a paint from 250 to 430 gives first = 250 / 119 = 2 and
    // last = min(8, 430 / 119) = 3, so the dividers ending at 357 and 476 are filled. What lies
    // outside the painted area is clipped.
    const int first = std::max(0, event->rect().top() / step);
    const int last = std::min(int(m_articles.size()) - 2, event->rect().bottom() / step);
    for (int index = first; index <= last; ++index)
        painter.fillRect(QRect(0, (index + 1) * step - dividerHeight, width(), dividerHeight), rule);
}

void ArticleRows::resizeEvent(QResizeEvent *event)
{
    RowList::resizeEvent(event);
    // While articles show, the hidden message is not kept in step with the width; renderEmpty()
    // places it by the current width when the list runs empty.
    if (m_articles.isEmpty())
        m_empty->setGeometry(0, 0, width(), m_empty->sizeHint().height());
}
