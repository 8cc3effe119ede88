/*
 * Builds the home page's column once and then refreshes it in place along two paths. render()
 * fills the notice, queue, account and status lines and shows or hides them; renderLists() feeds
 * the continue-reading shelf and the rows of latest captures. Signals of the store and the window
 * state choose the path, and the constructor runs both once for the first picture. The shelf is
 * the exception to the fixed layout: it is created and deleted as the reading list fills and
 * empties, and its place in the Tab order is restored after an update.
 */
#include "Pages/HomePage.h"

#include "Library/LibraryStore.h"
#include "Pages/ArticleRows.h"
#include "Pages/FieldFocus.h"
#include "Pages/IconLine.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Shelf/ResumeShelf.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"
#include "Views/Controls/TrailingIconButton.h"
#include "Window/PelloryState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Qt puts a widget made later at the end of the window's Tab order; the continue-reading shelf is
// made (and its cards renewed) after the list below it, yet comes before it on the page. Moves the
// focusable widgets of `group`, in their order, to just before `next`.
void placeBefore(QWidget *group, QWidget *next)
{
    // Collected before anything is moved, because setTabOrder() rewires the very chain this loop
    // walks. The chain is a ring, so the walk ends when it is back at the group.
    QList<QWidget *> members;
    for (QWidget *w = group->nextInFocusChain(); w != group; w = w->nextInFocusChain()) {
        if (group->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            members.append(w);
    }
    // Walks back to the nearest Tab stop outside the group; the group's own widgets are about to
    // move and cannot serve as the anchor. Arriving at `next` again means there is no such stop,
    // and the order is left alone.
    QWidget *before = next->previousInFocusChain();
    while (before != next && (group->isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus)))
        before = before->previousInFocusChain();
    if (members.isEmpty() || before == next)
        return;
    // Each member goes directly behind the one before it. With the ring P, next, list, a, b, the
    // first step gives P, a, next, list, b and the second P, a, b, next, list.
    for (QWidget *member : std::as_const(members)) {
        QWidget::setTabOrder(before, member);
        before = member;
    }
}

} // namespace

HomePage::HomePage(PelloryState *state, LibraryStore *store, QWidget *parent)
    : ListingPage(u"我的砚舍"_s, parent), m_state(state), m_store(store)
{
    setObjectName(u"home-page"_s);
    QWidget *column = this->column();

    m_notice = new QLabel(column);
    m_notice->setObjectName(u"capture-feedback"_s);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(TextStyle::font(TextStyle::Callout));
    m_notice->setMargin(10);
    AccessibleRole::set(m_notice, QAccessible::StatusBar);
    content()->addWidget(m_notice);

    m_queued = new IconLine(u"icloud.and.arrow.up"_s, SystemColors::secondaryLabel(), column);
    m_queued->setObjectName(u"queued-captures"_s);
    content()->addWidget(m_queued);

    // The text and the button share one container, so render() can show or hide the whole line at
    // once.
    m_accountRow = new QWidget(column);
    auto *account = new QHBoxLayout(m_accountRow);
    account->setContentsMargins(0, 0, 0, 0);
    m_accountText = new QLabel(m_accountRow);
    m_accountText->setTextFormat(Qt::PlainText);
    account->addWidget(m_accountText, 0, Qt::AlignBaseline);
    m_signIn = new QPushButton(u"登录澜筑"_s, m_accountRow);
    m_signIn->setObjectName(u"home-open-account"_s);
    m_signIn->setAutoDefault(false);
    KeyActivation::install(m_signIn);
    account->addWidget(m_signIn, 0, Qt::AlignBaseline);
    account->addStretch(1);
    content()->addWidget(m_accountRow);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // The state is held by a guarded pointer and may be gone by the time of a click.
        if (m_state)
            m_state->setShowingLogin(true);
    });

    m_status = new IconLine(u"exclamationmark.circle"_s, SystemColors::secondaryLabel(), column);
    m_status->setObjectName(u"library-status"_s);
    content()->addWidget(m_status);

    // An empty layout that marks the shelf's place between the status line and the list header,
    // since the shelf is made later or not at all.
    m_shelfSlot = new QVBoxLayout;
    m_shelfSlot->setContentsMargins(0, 0, 0, 0);
    content()->addLayout(m_shelfSlot);

    auto *header = new QHBoxLayout;
    auto *recent = new QLabel(u"最近收藏"_s, column);
    recent->setFont(TextStyle::font(TextStyle::Title2, QFont::DemiBold));
    AccessibleRole::set(recent, QAccessible::Heading);
    header->addWidget(recent, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto *all = new TrailingIconButton(u"查看全部"_s, u"chevron.right"_s, column);
    // Kept as the anchor for the Tab order: the shelf's cards are placed just before this button.
    m_allCaptures = all;
    all->setObjectName(u"all-captures"_s);
    all->setFlat(true);
    all->setAutoDefault(false);
    all->setCursor(Qt::PointingHandCursor);
    header->addWidget(all, 0, Qt::AlignVCenter);
    content()->addLayout(header);
    connect(all, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->select(Shelf::Library, CollectionFilter::active());
    });

    m_rows = new ArticleRows(state, store, false, column);
    m_rows->setEmptyText(u"还没有收藏资料"_s);
    m_rows->setAccessibleName(u"最近收藏"_s);
    m_rows->setScrollArea(this);
    content()->addWidget(m_rows);

    m_focus = new FieldFocus(state, this);
    m_focus->bindRows(m_rows);

    if (m_state) {
        connect(m_state, &PelloryState::noticeChanged, this, &HomePage::render);
        connect(m_state, &PelloryState::narrowChanged, this, [this](bool narrow) { setNarrow(narrow); });
        // narrowChanged reports later changes; the width that holds now has to be read once.
        setNarrow(m_state->narrow());
    }
    if (m_store) {
        // The signals in this list need one common type, so a signal with other parameters, like
        // the two list signals below, has to be connected separately.
        for (auto signal : {&LibraryStore::captureIDsChanged, &LibraryStore::tokenChanged,
                 &LibraryStore::sessionExpiredChanged, &LibraryStore::isGuestChanged, &LibraryStore::statusMessageChanged})
            connect(m_store, signal, this, &HomePage::render);
        connect(m_store, &LibraryStore::articlesChanged, this, &HomePage::renderLists);
        connect(m_store, &LibraryStore::progressChanged, this, &HomePage::renderLists);
    }
    render();
    renderLists();
    recolour();
}

void HomePage::render()
{
    const QString notice = m_state ? m_state->notice() : QString();
    // The notice comes from the window state, so it is updated even when there is no store; the
    // lines below need one.
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    if (!m_store)
        return;
    const int queued = m_store->queuedCount();
    m_queued->setText(QString::number(queued) + u" 条收藏已存本机，等待同步"_s);
    // With none queued the line is hidden, though its text then reads 0.
    m_queued->setVisible(queued >= 1);
    // An expired session counts as signed out even while a token is still held.
    const bool signedOut = m_store->token().isEmpty() || m_store->sessionExpired();
    m_accountText->setText(m_store->isGuest() ? u"本机体验 · 样文不会上传"_s : u"登录后可同步你的收藏和阅读进度。"_s);
    m_accountRow->setVisible(signedOut);
    m_status->setText(m_store->statusMessage());
    // The account line and the status line exclude each other: signed out, the invitation to sign
    // in takes the place of the store's message.
    m_status->setVisible(!signedOut && !m_store->statusMessage().isEmpty());
}

void HomePage::renderLists()
{
    if (!m_state || !m_store)
        return;
    const QList<Article> reading = m_state->reading();
    if (reading.isEmpty()) {
        delete m_shelf;
        // A plain pointer does not clear itself, and both shelf() and the next pass rely on null
        // meaning that there is no shelf.
        m_shelf = nullptr;
    } else if (m_shelf) {
        // The existing shelf takes the new data, so its widget and its connections last from one
        // refresh to the next.
        m_shelf->setArticles(reading);
        m_shelf->setProgress(m_store->progress());
    } else {
        // The handlers below capture this guarded copy instead of the page, and test it before
        // use.
        QPointer<PelloryState> state = m_state;
        m_shelf = new ResumeShelf(reading, m_store->progress(), column());
        connect(m_shelf, &ResumeShelf::openRequested, this, [state](const Article &article) {
            if (state)
                state->openReader(article, false);
        });
        connect(m_shelf, &ResumeShelf::showAllRequested, this, [state] {
            if (!state)
                return;
            state->setQuery(QString());
            state->push(Destination::allReading());
        });
        m_shelfSlot->addWidget(m_shelf);
    }
    // Done after each refresh, not just on creation, because new cards join the end of the Tab
    // order again.
    if (m_shelf)
        placeBefore(m_shelf, m_allCaptures);
    m_rows->setArticles(m_state->latest());
}

void HomePage::changeEvent(QEvent *event)
{
    ListingPage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void HomePage::recolour()
{
    const QColor panel = ReadingPalette::panel().resolve(this);
    // The style sheet holds a fixed colour value and does not follow the palette, so it is rebuilt
    // on each palette change. Its selector has to match the object name given in the constructor.
    m_notice->setStyleSheet(u"QLabel#capture-feedback { background: %1; border-radius: 8px; }"_s.arg(panel.name()));
    QPalette secondary = m_accountText->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondaryLabel().resolve(this));
    m_accountText->setPalette(secondary);
    // Found by object name and used without a test: the button must exist under this name before
    // recolour() runs, which is why the constructor calls it last.
    auto *all = findChild<TrailingIconButton *>(u"all-captures"_s);
    QPalette accent = all->palette();
    accent.setColor(QPalette::ButtonText, ReadingPalette::accent().resolve(this));
    all->setPalette(accent);
}
