#include "Views/Search/LibrarySearchResults.h"

#include "Core/Cancellation.h"
#include "Core/TaskClock.h"
#include "Library/BodySearchCache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibrarySearch.h"
#include "Library/LibraryStore.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Search/LibraryHitDelegate.h"
#include "Views/Search/LibraryHitModel.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace {

QLabel *plainLabel(const QString &name, const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

LibrarySearchResults::LibrarySearchResults(LibraryStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_runner(&LibrarySearch::find)
    , m_clock(&TaskClock::system())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_searching = new QWidget(this);
    m_searching->setObjectName(u"search-progress"_s);
    auto *searchingLayout = new QHBoxLayout(m_searching);
    searchingLayout->setContentsMargins(0, 8, 0, 8);
    searchingLayout->setSpacing(8);
    m_progress = new QProgressBar(m_searching);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(96, 8);
    m_progress->setAccessibleName(u"正在搜索书库"_s);
    searchingLayout->addWidget(m_progress);
    searchingLayout->addWidget(
        plainLabel(u"search-progress-title"_s, u"正在搜索书库"_s, TextStyle::font(TextStyle::Body), m_searching), 1);
    layout->addWidget(m_searching);

    m_empty = plainLabel(u"search-empty"_s, u"没有匹配的文章"_s, TextStyle::font(TextStyle::Body), this);
    m_empty->setContentsMargins(0, 8, 0, 4);
    layout->addWidget(m_empty);
    m_emptyTopics = plainLabel(u"search-empty-topics"_s, u"也没有匹配的知识条目。"_s, TextStyle::font(TextStyle::Callout), this);
    layout->addWidget(m_emptyTopics);
    m_count = plainLabel(u"search-count"_s, QString(), TextStyle::font(TextStyle::Caption), this);
    m_count->setContentsMargins(0, 8, 0, 4);
    // Read out when a search ends: the count is the news of the list below it.
    AccessibleRole::set(m_count, QAccessible::StatusBar);
    layout->addWidget(m_count);

    m_model = new LibraryHitModel(this);
    m_delegate = new LibraryHitDelegate(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"search-results"_s);
    m_list->setAccessibleName(u"搜索结果"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    // One surface with the status line above it.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are measured a batch at a time while the event loop goes on: thousands of hits never
    // hold up typing.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(20);
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);
    // Keeps the status lines at the top while the list is hidden; takes no room while it shows.
    m_spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    layout->addItem(m_spacer);

    // `clicked`, not `activated`: whether one click activates depends on the style.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit hitActivated(m_model->hits().at(index.row()));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] { emit currentHitChanged(currentHit()); });

    if (m_store) {
        connect(m_store, &LibraryStore::articlesChanged, this, &LibrarySearchResults::update);
        connect(m_store, &LibraryStore::topicsChanged, this, &LibrarySearchResults::update);
        connect(m_store, &LibraryStore::epochChanged, this, &LibrarySearchResults::update);
        connect(m_store, &LibraryStore::searchRevisionChanged, this, &LibrarySearchResults::update);
    }
    tint();
    showState();
}

LibrarySearchResults::~LibrarySearchResults()
{
    cancelRunning();
}

void LibrarySearchResults::setTerm(const QString &term)
{
    if (m_term == term)
        return;
    m_term = term;
    update();
}

void LibrarySearchResults::setFilter(const CollectionFilter &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    update();
}

void LibrarySearchResults::setRunner(Runner runner)
{
    m_runner = runner ? std::move(runner) : Runner(&LibrarySearch::find);
}

void LibrarySearchResults::setClock(TaskClock *clock)
{
    m_clock = clock ? clock : &TaskClock::system();
}

void LibrarySearchResults::setRowDelegate(QAbstractItemDelegate *delegate)
{
    m_list->setItemDelegate(delegate ? delegate : m_delegate);
}

bool LibrarySearchResults::isSearching() const
{
    return !m_completed || !(*m_completed == currentRequest());
}

LibrarySearchResults::Request LibrarySearchResults::currentRequest() const
{
    if (!m_store)
        return Request {m_term, m_filter, QUuid(), 0};
    return Request {m_term, m_filter, m_store->epoch(), m_store->searchRevision()};
}

void LibrarySearchResults::update()
{
    const Request request = currentRequest();
    if (m_completed && *m_completed == request) {
        // Back to what is shown (a key typed and taken back within the pause): a search for
        // anything else is moot, and its result must not replace these hits.
        if (m_started && !(*m_started == request))
            cancelRunning();
        m_started = request;
    } else if (m_store && isVisible() && !(m_started && *m_started == request)) {
        cancelRunning();
        m_started = request;
        CancelToken cancel;
        m_running = cancel;
        run(request, cancel);
    }
    showState();
}

void LibrarySearchResults::cancelRunning()
{
    if (const std::optional<CancelToken> running = std::exchange(m_running, std::nullopt))
        running->cancel();
    m_started.reset();
}

QCoro::Task<> LibrarySearchResults::run(Request request, CancelToken cancel)
{
    // Started and not awaited: nothing may escape.
    try {
        LibraryGuard guard(m_store, this);
        co_await m_clock->sleep(settleTime, cancel);
        if (!guard.holds() || cancel.isCancelled())
            co_return;

        // The collection's articles are picked on a worker too: the test is cheap, but copying
        // thousands of records touches memory all over the heap (tens of milliseconds here).
        QList<Article> all = guard.store()->articles();
        QFuture<QList<Article>> picking = QtConcurrent::run([all = std::move(all), filter = request.filter] {
            QList<Article> kept;
            kept.reserve(all.size());
            for (const Article &article : all)
                if (filter.includes(article))
                    kept.append(article);
            return kept;
        });
        QList<Article> articles = co_await picking;
        if (!guard.holds() || cancel.isCancelled())
            co_return;

        LibraryStore *store = guard.store();
        QList<Topic> topics;
        if (request.filter.kind() == CollectionFilter::Kind::Active)
            topics = store->topics();
        std::shared_ptr<BodySearchCache> cache = store->bodySearchCache();
        const Runner runner = m_runner;
        QList<LibraryHit> hits
            = co_await runner(request.term, std::move(articles), std::move(topics), std::move(cache), cancel);
        // Both checks on the main thread, just before the state is written: a result for an older
        // library or an older request never reaches the screen.
        if (!guard.holds() || cancel.isCancelled() || guard.store()->epoch() != request.scope)
            co_return;

        const QString current = currentHit();
        m_hits = std::move(hits);
        m_completed = request;
        m_running.reset();
        m_model->setHits(m_hits);
        if (const int row = m_model->rowOf(current); row >= 0 && !m_list->currentIndex().isValid())
            m_list->setCurrentIndex(m_model->index(row));
        showState();
        emit completed();
    } catch (const Cancellation &) {
    } catch (...) {
    }
}

void LibrarySearchResults::showState()
{
    const bool searching = isSearching();
    const bool found = !searching && !m_hits.isEmpty();
    m_searching->setVisible(searching);
    m_empty->setVisible(!searching && m_hits.isEmpty());
    m_emptyTopics->setVisible(
        !searching && m_hits.isEmpty() && m_completed->filter.kind() == CollectionFilter::Kind::Active);
    m_count->setVisible(found);
    // Emptied while hidden, so that every search that ends reads its count, the same or not.
    m_count->setText(found ? u"找到 %1 条结果"_s.arg(m_hits.size()) : QString());
    m_list->setVisible(found);
    m_spacer->changeSize(0, 0, QSizePolicy::Minimum, found ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    layout()->invalidate();
}

void LibrarySearchResults::focusHit(const QString &id)
{
    const int row = m_model->rowOf(id);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
    m_list->setFocus(Qt::OtherFocusReason);
}

QString LibrarySearchResults::currentHit() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || index.row() >= m_model->hits().size())
        return {};
    return m_model->hits().at(index.row()).id;
}

void LibrarySearchResults::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    update();
}

void LibrarySearchResults::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The search belongs to the view on screen; shown again, it starts afresh.
    cancelRunning();
}

void LibrarySearchResults::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

bool LibrarySearchResults::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex index = m_list->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && index.isValid()) {
            emit hitActivated(m_model->hits().at(index.row()));
            return true;
        }
        if ((key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            turnPage(key->key() == Qt::Key_PageDown);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibrarySearchResults::turnPage(bool down)
{
    // QListView's own page keys search its item rectangles a step at a time from the current row:
    // seconds on a list of thousands of rows of different heights. A page here is the height of
    // the list; the current row becomes the last row the page shows (the first, going up).
    if (m_model->rowCount() == 0)
        return;
    QScrollBar *bar = m_list->verticalScrollBar();
    const int page = m_list->viewport()->height();
    bar->setValue(bar->value() + (down ? page : -page));
    const QRect visible = m_list->viewport()->rect();
    QModelIndex target = m_list->indexAt(down ? QPoint(visible.left() + 1, visible.bottom()) : QPoint(visible.left() + 1, 0));
    if (!target.isValid())
        target = m_model->index(down ? m_model->rowCount() - 1 : 0);
    // At the end of the list the last row, even when the page ends inside the one above it.
    const QModelIndex last = m_model->index(m_model->rowCount() - 1);
    if (down && bar->value() == bar->maximum() && m_list->visualRect(last).intersects(visible))
        target = last;
    m_list->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
}

void LibrarySearchResults::tint()
{
    const QColor secondary = SystemColors::secondaryLabel().resolve(this);
    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette palette = label->palette();
        if (palette.color(QPalette::WindowText) == secondary)
            continue;
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
    }
}
