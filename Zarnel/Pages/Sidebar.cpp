#include "Pages/Sidebar.h"

#include "Library/LibraryStore.h"
#include "Pages/SideButton.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Account/VemmickBrand.h"
#include "Window/PelloryState.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

Sidebar::Sidebar(PelloryState *state, LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_state(state), m_store(store)
{
    setObjectName(u"sidebar"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the entries, not to the area that holds them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // In a short window the column scrolls. A scroll bar of the style's width would take it from
    // the entries (the narrow column has 48 px for them) and cover the brand and the selection;
    // a thin one sits in the side margin instead and the entries keep their place.
    m_scroll->verticalScrollBar()->setObjectName(u"sidebar-scroll-bar"_s);
    m_column = new QWidget(m_scroll);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(5);

    m_brandRow = new QWidget(m_column);
    m_brandRow->setObjectName(u"sidebar-brand"_s);
    // Decoration: the window's title already names the application.
    AccessibleRole::hide(m_brandRow);
    auto *brandLayout = new QHBoxLayout(m_brandRow);
    brandLayout->setSpacing(10);
    m_columnLayout->addWidget(m_brandRow);

    m_home = entry(m_columnLayout, u"砚舍"_s, u"house"_s, u"nav-home"_s);
    connect(m_home, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->select(Shelf::Home, CollectionFilter::active());
    });
    m_library = entry(m_columnLayout, u"全部收藏"_s, u"books.vertical"_s, u"nav-library"_s);
    connect(m_library, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->select(Shelf::Library, CollectionFilter::active());
    });
    m_topics = entry(m_columnLayout, u"知识"_s, u"point.3.connected.trianglepath.dotted"_s, u"nav-topics"_s);
    connect(m_topics, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->select(Shelf::Topics, CollectionFilter::active());
    });
    filterEntry(m_columnLayout, u"划线与笔记"_s, u"square.and.pencil"_s, u"nav-notes"_s, CollectionFilter::notes());

    m_divider = new QFrame(m_column);
    m_divider->setObjectName(u"sidebar-divider"_s);
    m_divider->setFixedHeight(1);
    m_columnLayout->addSpacing(9);
    m_columnLayout->addWidget(m_divider);
    m_columnLayout->addSpacing(9);
    m_folderHeader = new QLabel(u"收藏夹"_s, m_column);
    m_folderHeader->setObjectName(u"sidebar-folders-header"_s);
    m_folderHeader->setTextFormat(Qt::PlainText);
    m_folderHeader->setContentsMargins(12, 0, 0, 0);
    AccessibleRole::set(m_folderHeader, QAccessible::Heading);
    m_columnLayout->addWidget(m_folderHeader);
    m_folderList = new QWidget(m_column);
    m_folderLayout = new QVBoxLayout(m_folderList);
    m_folderLayout->setContentsMargins(0, 0, 0, 0);
    m_folderLayout->setSpacing(5);
    m_columnLayout->addWidget(m_folderList);
    m_folderMenu = new QToolButton(m_column);
    m_folderMenu->setObjectName(u"sidebar-folder-menu"_s);
    m_folderMenu->setFixedSize(44, 40);
    m_folderMenu->setAutoRaise(true);
    m_folderMenu->setPopupMode(QToolButton::InstantPopup);
    m_folderMenu->setToolTip(u"收藏夹"_s);
    m_folderMenu->setAccessibleName(u"收藏夹"_s);
    m_folderMenu->setIconSize(QSize(20, 20));
    m_folderMenu->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    m_folderMenu->setMenu(new QMenu(m_folderMenu));
    KeyActivation::install(m_folderMenu);
    m_columnLayout->addWidget(m_folderMenu, 0, Qt::AlignHCenter);
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(m_column);
    // QScrollArea makes its widget paint the window colour; the panel shows through instead.
    m_column->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(u"sidebar-bottom"_s);
    auto *bottom = new QVBoxLayout(m_bottom);
    bottom->setSpacing(4);
    filterEntry(bottom, u"已归档"_s, u"archivebox"_s, u"nav-archived"_s, CollectionFilter::archived());
    filterEntry(bottom, u"回收站"_s, u"trash"_s, u"nav-trash"_s, CollectionFilter::trash());
    // The settings link has no identifier of its own; the object name is for the tests.
    m_settings = entry(bottom, u"设置"_s, u"gearshape"_s, u"nav-settings"_s);
    connect(m_settings, &QAbstractButton::clicked, this, &Sidebar::settingsRequested);
    // It opens a window and is never selected: a button, not a tab.
    AccessibleRole::set(m_settings, QAccessible::Button);
    outer->addWidget(m_bottom);

    if (m_state) {
        connect(m_state, &PelloryState::shelfChanged, this, &Sidebar::renderSelection);
        connect(m_state, &PelloryState::filterChanged, this, &Sidebar::renderSelection);
        connect(m_state, &PelloryState::narrowChanged, this, &Sidebar::renderNarrow);
    }
    if (m_store)
        connect(m_store, &LibraryStore::articlesChanged, this, &Sidebar::articlesChanged);
    m_scroll->viewport()->installEventFilter(this);
    m_folders = folderCounts(m_store ? m_store->articles() : QList<Article>());
    rebuildFolders();
    renderNarrow();
    recolour();
}

Sidebar::FolderCounts Sidebar::folderCounts(const QList<Article> &articles)
{
    // The folders the collection filter knows: canonically equivalent names are one folder.
    return CollectionFilter::folderCounts(articles);
}

SideButton *Sidebar::entry(QVBoxLayout *layout, const QString &title, const QString &symbol, const QString &id)
{
    auto *button = new SideButton(title, symbol, layout->parentWidget());
    button->setObjectName(id);
    layout->addWidget(button);
    return button;
}

SideButton *Sidebar::filterEntry(
    QVBoxLayout *layout, const QString &title, const QString &symbol, const QString &id, const CollectionFilter &filter)
{
    SideButton *button = entry(layout, title, symbol, id);
    m_filterEntries.append({button, filter});
    connect(button, &QAbstractButton::clicked, this, [this, filter] {
        if (m_state)
            m_state->select(Shelf::Library, filter);
    });
    return button;
}

void Sidebar::articlesChanged()
{
    FolderCounts folders = folderCounts(m_store->articles());
    if (folders == m_folders)
        return;
    m_folders = std::move(folders);
    rebuildFolders();
}

void Sidebar::rebuildFolders()
{
    for (SideButton *button : std::as_const(m_folderEntries)) {
        m_filterEntries.removeIf([button](const auto &entry) { return entry.first == button; });
        delete button;
    }
    m_folderEntries.clear();
    QMenu *menu = m_folderMenu->menu();
    menu->clear();
    for (const auto &[name, count] : std::as_const(m_folders)) {
        SideButton *button =
            filterEntry(m_folderLayout, name, u"folder"_s, u"nav-folder-"_s + name, CollectionFilter::folder(name));
        button->setCount(count);
        button->setNarrow(m_state && m_state->narrow());
        m_folderEntries.append(button);
        QAction *action = menu->addAction(QString(name).replace(u'&', u"&&"_s));
        action->setIconText(QString(name).replace(u'&', u"&&"_s));
        action->setToolTip(Qt::convertFromPlainText(name));
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] {
            if (m_state)
                m_state->select(Shelf::Library, CollectionFilter::folder(name));
        });
    }
    renderNarrow();
    renderSelection();
    renderTabOrder();
}

void Sidebar::renderTabOrder()
{
    // Folder entries are made after the pinned ones; Tab follows the column as it is seen.
    QList<QWidget *> order {m_home, m_library, m_topics};
    for (const auto &[button, filter] : std::as_const(m_filterEntries))
        if (button->parentWidget() == m_column)
            order.append(button);
    for (SideButton *button : std::as_const(m_folderEntries))
        order.append(button);
    order.append(m_folderMenu);
    for (const auto &[button, filter] : std::as_const(m_filterEntries))
        if (button->parentWidget() == m_bottom)
            order.append(button);
    order.append(m_settings);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Sidebar::renderSelection()
{
    const Shelf shelf = m_state ? m_state->shelf() : Shelf::Home;
    const CollectionFilter filter = m_state ? m_state->filter() : CollectionFilter::active();
    m_home->setSelected(shelf == Shelf::Home);
    m_library->setSelected(shelf == Shelf::Library && filter == CollectionFilter::active());
    m_topics->setSelected(shelf == Shelf::Topics);
    for (const auto &[button, own] : std::as_const(m_filterEntries))
        // A folder named in another normal form (from an article's folder button) is the same one.
        button->setSelected(shelf == Shelf::Library && filter.isEquivalent(own));
}

void Sidebar::renderNarrow()
{
    const bool narrow = m_state && m_state->narrow();
    setFixedWidth(narrow ? narrowWidth : wideWidth);
    const int side = narrow ? 10 : 14;
    renderMargins();
    m_bottom->layout()->setContentsMargins(side, 10, side, 10);

    // The brand mark has one form per instance.
    auto *brandLayout = static_cast<QHBoxLayout *>(m_brandRow->layout());
    auto *brand = m_brandRow->findChild<VemmickBrand *>();
    if (!brand || brand->compact() != narrow) {
        delete brand;
        brand = new VemmickBrand(narrow, m_brandRow);
        brand->setAccessibleName(QString());
        brandLayout->addWidget(brand);
    }
    // The narrow column holds 48 px between its margins, just the compact mark: side margins of its
    // own would push the column wider than the window gives it, under the scroll bar.
    brandLayout->setContentsMargins(narrow ? 0 : 12, 16, narrow ? 0 : 12, 16);

    for (SideButton *button : m_column->findChildren<SideButton *>())
        button->setNarrow(narrow);
    for (SideButton *button : m_bottom->findChildren<SideButton *>())
        button->setNarrow(narrow);
    const bool hasFolders = !m_folders.isEmpty();
    m_divider->setVisible(hasFolders);
    m_folderHeader->setVisible(hasFolders && !narrow);
    m_folderList->setVisible(hasFolders && !narrow);
    m_folderMenu->setVisible(hasFolders && narrow);
}

void Sidebar::renderMargins()
{
    // Whatever the scroll bar takes from the viewport comes out of the trailing side margin.
    const int side = m_state && m_state->narrow() ? 10 : 14;
    const int taken = std::max(0, m_scroll->width() - m_scroll->viewport()->width());
    m_columnLayout->setContentsMargins(side, 0, std::max(0, side - taken), 0);
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    // The bar comes and goes with the column's height, and the viewport narrows with it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        renderMargins();
    return QWidget::eventFilter(watched, event);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    // One panel colour under the scrolling column and the pinned bottom, which stay transparent.
    QPainter(this).fillRect(rect(), ReadingPalette::panel().resolve(this));
}

void Sidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void Sidebar::recolour()
{
    const QColor secondary = ReadingPalette::secondary().resolve(this);
    QPalette header = m_folderHeader->palette();
    header.setColor(QPalette::WindowText, secondary);
    m_folderHeader->setPalette(header);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, ReadingPalette::rule().resolve(this));
    m_divider->setPalette(line);
    m_divider->setAutoFillBackground(true);
    m_folderMenu->setIcon(SymbolIcon::icon(u"folder"_s, 20, secondary));
    QColor handle = secondary;
    handle.setAlphaF(0.45f);
    m_scroll->verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { width: %1px; background: transparent; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"_s
            .arg(scrollBarWidth)
            .arg(handle.name(QColor::HexArgb))
            .arg(scrollBarWidth / 2));
}
