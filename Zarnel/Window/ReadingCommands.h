#pragma once

#include "Window/ReadingActions.h"

#include <QObject>
#include <QPointer>

#include <optional>

class PelloryState;
class QAction;
class QMenu;
class QMenuBar;

// The menu commands: "收藏链接" in a "文件" menu and the "阅读" menu, enabled from the actions the
// main window's content publishes and disabled while none is shown. Each command reads the
// actions again when it is chosen. The reader's highlight button has its item there too, so that a
// highlight can be made from the keyboard.
class ReadingCommands : public QObject
{
    Q_OBJECT

public:
    explicit ReadingCommands(QMenuBar *menuBar, QObject *parent = nullptr);

    // The state of the content the main window shows; null when it shows none.
    void setSource(PelloryState *state);
    PelloryState *source() const { return m_source; }

    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *readingMenu() const { return m_readingMenu; }
    QAction *capture() const { return m_capture; }
    QAction *search() const { return m_search; }
    QAction *finish() const { return m_finish; }
    QAction *refresh() const { return m_refresh; }
    QAction *back() const { return m_back; }
    QAction *fontIncrease() const { return m_fontIncrease; }
    QAction *fontDecrease() const { return m_fontDecrease; }
    QAction *previousPage() const { return m_previousPage; }
    QAction *nextPage() const { return m_nextPage; }
    QAction *highlight() const { return m_highlight; }

private:
    std::optional<ReadingActions> actions() const;
    void updateEnabled();
    QAction *command(QMenu *menu, const QString &text, const QList<QKeySequence> &shortcuts,
        std::function<void(const ReadingActions &)> run);

    QPointer<PelloryState> m_source;
    QMetaObject::Connection m_sourceConnection;
    QMenu *m_fileMenu;
    QMenu *m_readingMenu;
    QAction *m_capture;
    QAction *m_search;
    QAction *m_finish;
    QAction *m_refresh;
    QAction *m_back;
    QAction *m_fontIncrease;
    QAction *m_fontDecrease;
    QAction *m_previousPage;
    QAction *m_nextPage;
    QAction *m_highlight;
};
