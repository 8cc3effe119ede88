/*
 * Builds a toolbar whose buttons track the page on top of the navigation trail. A trail change
 * runs follow(), which refreshes the back button and, when the page kind or reading session
 * differs from the stored key, tears the page's group down and builds a new one. Clicks go out to
 * the PelloryState, whose signals come back to the update methods and alter the existing widgets
 * in place. The constructor must create the back button, its action and the Escape shortcut before
 * the first follow(), which uses all three.
 */
#include "Window/PelloryToolbar.h"

#include "Library/LibraryStore.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QEvent>
#include <QMenu>
#include <QShortcut>
#include <QSizePolicy>
#include <QToolButton>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace {
constexpr int symbolPixels = 20;
// Dynamic property that keeps a button's symbol name, so that paintSymbols() can draw the icon
// again in another colour.
const char *const symbolProperty = "pellorySymbol";
} // namespace

PelloryToolbar::PelloryToolbar(PelloryState *state, QWidget *parent)
    : QToolBar(parent)
    , m_state(state)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(symbolPixels, symbolPixels));
    setAccessibleName(u"工具栏"_s);

    m_back = symbolButton(u"chevron.left"_s, u"返回"_s, u"返回"_s, {});
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_state)
            m_state->goBack();
    });
    // Escape is the back button's key, except that in a reader it first clears a text selection.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        // Holds the button weakly, so a callback that runs after the button is gone does nothing.
        // animateClick() sends Escape down the same path as a mouse click.
        const auto back = [button = QPointer<QToolButton>(m_back)] {
            if (button && button->isEnabled())
                button->animateClick();
        };
        // A true return leaves the decision to the callback: cleared keeps the page open, not
        // cleared goes back. On false the handler goes back itself, below.
        if (m_state && m_state->clearSelection([back](bool cleared) {
                if (!cleared)
                    back();
            }))
            return;
        back();
    });
    m_backAction = addWidget(m_back);
    m_spacer = new QWidget(this);
    // The expanding spacer takes up the free width and so pushes the page's group to the far end
    // of the bar.
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(m_spacer);

    connect(state, &PelloryState::trailChanged, this, &PelloryToolbar::follow);
    connect(state, &PelloryState::fontSizeChanged, this, &PelloryToolbar::updateFontButtons);
    connect(state, &PelloryState::readingActionsChanged, this, &PelloryToolbar::updateFinished);
    // The state must not be null here, as it is dereferenced without a check. The store is asked
    // for once, so this connection stays with the store the state has now.
    if (LibraryStore *store = state->store())
        connect(store, &LibraryStore::articlesChanged, this, &PelloryToolbar::updateOrganized);
    // Builds the first group even with an empty trail: the key then equals the default m_key, but
    // m_built is still false.
    follow();
}

// An empty trail leaves both fields empty, which selects the search, refresh and capture group.
// Sessions compare by pointer, so two sessions on the same article still give different keys.
// Callers check m_state first.
PelloryToolbar::GroupKey PelloryToolbar::currentKey() const
{
    GroupKey key;
    if (const std::optional<Destination> top = m_state->current()) {
        key.kind = top->kind();
        key.session = top->session();
    }
    return key;
}

void PelloryToolbar::follow()
{
    if (!m_state)
        return;
    updateBack();
    const GroupKey key = currentKey();
    if (!m_built || key != m_key) {
        // Stored before the rebuild, because rebuildGroup() and the update methods it calls read
        // m_key. Going from one reader session to another keeps the kind but changes the pointer,
        // so the group is rebuilt.
        m_key = key;
        rebuildGroup();
    }
}

void PelloryToolbar::updateBack()
{
    const bool shown = !m_state->trail().isEmpty();
    // A widget in a toolbar is shown or hidden through the action that addWidget() returned, not
    // through the widget itself.
    m_backAction->setVisible(shown);
    // Only what is shown carries an identifier, and a hidden back button takes no Escape.
    m_back->setObjectName(shown ? u"back"_s : QString());
    m_back->setEnabled(shown);
    m_escape->setEnabled(shown);
}

// The button belongs to the toolbar but has no place on it until the caller passes it to
// addWidget(). An empty id leaves the object name unset, as for the back button, which
// updateBack() names.
QToolButton *PelloryToolbar::symbolButton(
    const QString &symbol, const QString &label, const QString &help, const QString &id)
{
    auto *button = new QToolButton(this);
    button->setProperty(symbolProperty, symbol);
    button->setIcon(SymbolIcon::icon(symbol, symbolPixels, ReadingPalette::ink().resolve(this)));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    KeyActivation::install(button);
    button->setFixedSize(buttonSide, buttonSide);
    button->setText(label);
    button->setToolTip(help);
    button->setAccessibleName(label);
    if (!id.isEmpty())
        button->setObjectName(id);
    return button;
}

void PelloryToolbar::clearGroup()
{
    // The toolbar outlives the group, so without this a session left behind would go on calling
    // updateFinished(). Before the first connection is made this does nothing.
    QObject::disconnect(m_sessionConnection);
    for (QAction *action : std::as_const(m_group)) {
        // The click that changed the page may still be running in one of these buttons: they go
        // later, but lose their identifiers now, since only what is shown carries one.
        if (auto *holder = qobject_cast<QWidgetAction *>(action); holder && holder->defaultWidget()) {
            QWidget *widget = holder->defaultWidget();
            widget->setObjectName(QString());
            // The search is recursive, so it also reaches the options menu and the items in it.
            for (QObject *child : widget->findChildren<QObject *>())
                child->setObjectName(QString());
        }
        // The button leaves the bar at once. The action owns its widget, so the deferred delete
        // takes both, and the QPointer members then turn null by themselves.
        removeAction(action);
        action->deleteLater();
    }
    m_group.clear();
}

void PelloryToolbar::rebuildGroup()
{
    clearGroup();
    m_built = true;
    // The click handlers capture this weak pointer and test it, since the state may be destroyed
    // before the toolbar.
    const QPointer<PelloryState> state = m_state;
    const bool reading = m_key.kind == Destination::Kind::Reader || m_key.kind == Destination::Kind::Evidence;

    auto refreshLibrary = [state] {
        if (state)
            state->refresh();
    };
    auto capture = [state] {
        if (state)
            state->requestCapture();
    };

    if (reading) {
        QToolButton *smaller
            = symbolButton(u"textformat.size.smaller"_s, u"缩小字号"_s, u"缩小字号"_s, u"reader-font-decrease"_s);
        connect(smaller, &QToolButton::clicked, this, [state] {
            if (state)
                state->changeFont(-1);
        });
        QToolButton *larger
            = symbolButton(u"textformat.size.larger"_s, u"放大字号"_s, u"放大字号"_s, u"reader-font-increase"_s);
        connect(larger, &QToolButton::clicked, this, [state] {
            if (state)
                state->changeFont(1);
        });
        m_fontDecrease = smaller;
        m_fontIncrease = larger;
        m_group << addWidget(smaller) << addWidget(larger);
        // New buttons start enabled, so a size already at a limit has to be applied now rather
        // than at the next size change.
        updateFontButtons();

        if (m_key.kind == Destination::Kind::Reader && m_key.session) {
            const QString &id = m_key.session->article().id;
            // The store's copy of the article is preferred; the session's own stands in when there
            // is no store or the store has no such article.
            const std::optional<Article> canonical = m_state->store() ? m_state->store()->canonicalArticle(id)
                                                                      : std::nullopt;
            auto *organize = new OrganizeButton(canonical.value_or(m_key.session->article()), m_state->store(), this);
            organize->setToolTip(u"整理与笔记"_s);
            m_organize = organize;
            m_group << addWidget(organize);
        }

        auto *more = symbolButton(u"ellipsis"_s, u"更多操作"_s, u"更多操作"_s, u"reader-options"_s);
        more->setPopupMode(QToolButton::InstantPopup);
        // An icon-only button like its neighbours: the menu arrow would sit in the corner.
        more->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
        auto *menu = new QMenu(more);
        // A menu shows its items' help texts only when asked.
        menu->setToolTipsVisible(true);
        if (m_key.kind == Destination::Kind::Reader && m_key.session) {
            // Created without text: updateFinished() below fills in the label and the enabled
            // state. It returns early while m_markFinished is null, so that member must be set
            // first.
            QAction *finish = menu->addAction(QString());
            finish->setObjectName(u"mark-finished"_s);
            connect(finish, &QAction::triggered, this, [state] {
                // Checked again: the mark may have been set since the menu opened.
                if (!state)
                    return;
                if (const std::function<void()> action = state->finishAction())
                    action();
            });
            m_markFinished = finish;
            m_sessionConnection = connect(
                m_key.session.get(), &ReadingSession::finishedChanged, this, &PelloryToolbar::updateFinished);
            updateFinished();
        }
        QAction *refresh = menu->addAction(u"刷新"_s);
        refresh->setObjectName(u"refresh"_s);
        refresh->setToolTip(u"刷新书库"_s);
        connect(refresh, &QAction::triggered, this, refreshLibrary);
        QAction *captureAction = menu->addAction(u"收藏链接"_s);
        captureAction->setObjectName(u"capture"_s);
        captureAction->setToolTip(u"收藏链接"_s);
        connect(captureAction, &QAction::triggered, this, capture);
        more->setMenu(menu);
        m_group << addWidget(more);
    } else {
        QToolButton *search
            = symbolButton(u"magnifyingglass"_s, u"搜索书库"_s, u"搜索书库 (Ctrl+K)"_s, u"search-library"_s);
        connect(search, &QToolButton::clicked, this, [state] {
            if (state)
                state->search();
        });
        QToolButton *refresh = symbolButton(u"arrow.clockwise"_s, u"刷新"_s, u"刷新书库"_s, u"refresh"_s);
        connect(refresh, &QToolButton::clicked, this, refreshLibrary);
        QToolButton *captureButton = symbolButton(u"plus"_s, u"收藏链接"_s, u"收藏链接"_s, u"capture"_s);
        connect(captureButton, &QToolButton::clicked, this, capture);
        m_group << addWidget(search) << addWidget(refresh) << addWidget(captureButton);
    }
    // New buttons join the window's Tab chain at its end; they belong after the back button.
    QWidget *previous = m_back;
    for (QAction *action : std::as_const(m_group)) {
        if (auto *holder = qobject_cast<QWidgetAction *>(action); holder && holder->defaultWidget()) {
            // Each button goes right after the one before it, giving back, search, refresh,
            // capture. If previous stayed at the back button, each insertion would land directly
            // behind it and the order would come out reversed.
            QWidget::setTabOrder(previous, holder->defaultWidget());
            previous = holder->defaultWidget();
        }
    }
}

// On pages without size buttons both pointers are null and nothing happens. The comparisons are
// strict, so at exactly the minimum size the smaller button is disabled and the larger one stays
// usable.
void PelloryToolbar::updateFontButtons()
{
    if (!m_state)
        return;
    if (m_fontDecrease)
        m_fontDecrease->setEnabled(m_state->fontSize() > PelloryState::minimumFontSize);
    if (m_fontIncrease)
        m_fontIncrease->setEnabled(m_state->fontSize() < PelloryState::maximumFontSize);
}

// The label comes from the session's finished mark, while the enabled state depends on whether the
// state offers a finish action now.
void PelloryToolbar::updateFinished()
{
    if (!m_markFinished || !m_key.session)
        return;
    m_markFinished->setText(m_key.session->finished() ? u"已读完"_s : u"标为读完"_s);
    m_markFinished->setEnabled(bool(m_state->finishAction()));
}

void PelloryToolbar::updateOrganized()
{
    if (!m_organize || !m_key.session || !m_state || !m_state->store())
        return;
    const Article &own = m_key.session->article();
    // Gives the existing button the new article instead of replacing the button. If the store no
    // longer has the article, the session's own is used again.
    m_organize->setArticle(m_state->store()->canonicalArticle(own.id).value_or(own));
}

void PelloryToolbar::paintSymbols()
{
    const QColor ink = ReadingPalette::ink().resolve(this);
    for (QToolButton *button : findChildren<QToolButton *>()) {
        const QString symbol = button->property(symbolProperty).toString();
        // Tool buttons without the property are skipped, such as the one Qt adds to a toolbar for
        // items that do not fit.
        if (!symbol.isEmpty())
            button->setIcon(SymbolIcon::icon(symbol, symbolPixels, ink));
    }
}

// Icons are drawn in the ink colour of that moment and do not follow the palette, so a palette
// change has to redraw them.
void PelloryToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}
