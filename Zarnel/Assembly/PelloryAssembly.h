#pragma once

#include "Core/CancelToken.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class PelloryLayers;
class PelloryState;
class PellorySheets;
class Sidebar;
class TaskClock;

// The main window's content put together: the sidebar column and the detail column (the toolbar
// over the layers), the sheets, the narrow flag, the folder filter that follows the folder list,
// and the capture notice that clears itself after 4 seconds.
class PelloryAssembly : public QWidget
{
    Q_OBJECT

public:
    // Below this content width the window is narrow.
    static constexpr int narrowBelow = 880;
    static constexpr std::chrono::milliseconds noticeTime {4000};

    PelloryAssembly(PelloryState *state, QWidget *toolbar, QWidget *parent = nullptr);
    ~PelloryAssembly() override;

    Sidebar *sidebar() const { return m_sidebar; }
    PelloryLayers *layers() const { return m_layers; }
    PellorySheets *sheets() const { return m_sheets; }

Q_SIGNALS:
    // The sidebar's settings link was pressed.
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followFolders();
    void restartNotice();
    static QCoro::Task<> clearNotice(QPointer<PelloryState> state, TaskClock *clock, QString notice, CancelToken cancel);

    QPointer<PelloryState> m_state;
    Sidebar *m_sidebar;
    PelloryLayers *m_layers;
    PellorySheets *m_sheets;
    QList<QString> m_folders;
    std::unique_ptr<CancelToken> m_notice;
};
