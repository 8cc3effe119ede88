#include "Window/ReadingCommands.h"

#include "Window/PelloryState.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace Qt::StringLiterals;

ReadingCommands::ReadingCommands(QMenuBar *menuBar, QObject *parent)
    : QObject(parent)
{
    m_fileMenu = menuBar->addMenu(u"文件"_s);
    // Ctrl stands where the Command key stands on the original desktop.
    m_capture = command(m_fileMenu, u"收藏链接"_s, {QKeySequence(u"Ctrl+N"_s)},
        [](const ReadingActions &actions) { actions.capture(); });

    m_readingMenu = menuBar->addMenu(u"阅读"_s);
    m_search = command(m_readingMenu, u"搜索书库"_s, {QKeySequence(u"Ctrl+K"_s)},
        [](const ReadingActions &actions) { actions.search(); });
    m_finish = command(m_readingMenu, u"标为读完"_s, {QKeySequence(u"Shift+Ctrl+D"_s)},
        [](const ReadingActions &actions) {
            if (actions.finish)
                actions.finish();
        });
    m_refresh = command(m_readingMenu, u"刷新书库"_s, {QKeySequence(u"Ctrl+R"_s)},
        [](const ReadingActions &actions) { actions.refresh(); });
    // The desktop's own back key as well. No other control of the window may take Alt+Left: two
    // enabled shortcuts for one key in one window are ambiguous and neither fires.
    m_back = command(m_readingMenu, u"返回"_s, {QKeySequence(u"Ctrl+["_s), QKeySequence(QKeySequence::Back)},
        [](const ReadingActions &actions) { actions.back(); });
    m_readingMenu->addSeparator();
    m_fontIncrease = command(m_readingMenu, u"放大正文"_s, {QKeySequence(u"Ctrl+="_s)},
        [](const ReadingActions &actions) { actions.changeFont(1.0); });
    m_fontDecrease = command(m_readingMenu, u"缩小正文"_s, {QKeySequence(u"Ctrl+-"_s)},
        [](const ReadingActions &actions) { actions.changeFont(-1.0); });
    m_readingMenu->addSeparator();
    // Enabled only on pages with article text: elsewhere Page Up and Page Down stay with the
    // focused control (a shortcut takes them even from a line edit).
    m_previousPage = command(m_readingMenu, u"向前翻页"_s, {QKeySequence(Qt::Key_PageUp)},
        [](const ReadingActions &actions) { actions.turnPage(ArticlePageTurn::Direction::Previous); });
    m_nextPage = command(m_readingMenu, u"向后翻页"_s, {QKeySequence(Qt::Key_PageDown)},
        [](const ReadingActions &actions) { actions.turnPage(ArticlePageTurn::Direction::Next); });
    m_readingMenu->addSeparator();
    m_highlight = command(m_readingMenu, u"划线与批注"_s, {QKeySequence(u"Ctrl+Shift+H"_s)},
        [](const ReadingActions &actions) {
            if (actions.highlight)
                actions.highlight();
        });
    m_highlight->setObjectName(u"highlight-command"_s);
    updateEnabled();
}

QAction *ReadingCommands::command(QMenu *menu, const QString &text, const QList<QKeySequence> &shortcuts,
    std::function<void(const ReadingActions &)> run)
{
    QAction *action = menu->addAction(text);
    action->setShortcuts(shortcuts);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        // Read again now: the value the menu was built from may be stale.
        if (const std::optional<ReadingActions> current = actions())
            run(*current);
    });
    return action;
}

void ReadingCommands::setSource(PelloryState *state)
{
    if (m_source == state)
        return;
    QObject::disconnect(m_sourceConnection);
    m_source = state;
    if (state) {
        m_sourceConnection
            = connect(state, &PelloryState::readingActionsChanged, this, &ReadingCommands::updateEnabled);
        // The state is half gone when it announces its end: it is not asked for anything more.
        connect(state, &QObject::destroyed, this, [this, state](QObject *) {
            if (m_source.data() == state || !m_source) {
                m_source = nullptr;
                updateEnabled();
            }
        });
    }
    updateEnabled();
}

std::optional<ReadingActions> ReadingCommands::actions() const
{
    if (!m_source)
        return std::nullopt;
    return m_source->readingActions();
}

void ReadingCommands::updateEnabled()
{
    const std::optional<ReadingActions> current = actions();
    const bool present = current.has_value();
    m_capture->setEnabled(present);
    m_search->setEnabled(present);
    m_refresh->setEnabled(present);
    m_finish->setEnabled(present && bool(current->finish));
    m_back->setEnabled(present && current->canGoBack);
    const bool font = present && current->canChangeFont;
    m_fontIncrease->setEnabled(font);
    m_fontDecrease->setEnabled(font);
    m_previousPage->setEnabled(font);
    m_nextPage->setEnabled(font);
    m_highlight->setEnabled(present && bool(current->highlight));
}
