#pragma once

#include "Window/Destination.h"

#include <QPointer>
#include <QToolBar>

#include <memory>
#include <optional>

class OrganizeButton;
class PelloryState;
class QAction;
class QShortcut;
class QToolButton;
class ReadingSession;

// The main window's toolbar: the back button while a page is open, then the group of the current
// page: the reading size, the organise button and the "更多操作" menu on the reader and the
// evidence page, else search, refresh and capture. The group is rebuilt only when the kind of page
// or the reading session changes; store publishes update it in place, so an open organise editor
// stays open.
class PelloryToolbar : public QToolBar
{
    Q_OBJECT

public:
    static constexpr int buttonSide = 44;

    explicit PelloryToolbar(PelloryState *state, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    // What decides the group's buttons.
    struct GroupKey {
        std::optional<Destination::Kind> kind;
        std::shared_ptr<ReadingSession> session;
        friend bool operator==(const GroupKey &, const GroupKey &) = default;
    };

    GroupKey currentKey() const;
    void follow();
    void rebuildGroup();
    void updateBack();
    void updateFontButtons();
    void updateFinished();
    void updateOrganized();
    void paintSymbols();
    QToolButton *symbolButton(const QString &symbol, const QString &label, const QString &help, const QString &id);
    void clearGroup();

    QPointer<PelloryState> m_state;
    GroupKey m_key;
    bool m_built = false;
    QToolButton *m_back = nullptr;
    QAction *m_backAction = nullptr;
    QShortcut *m_escape = nullptr;
    QWidget *m_spacer = nullptr;
    QList<QAction *> m_group;
    QPointer<QToolButton> m_fontDecrease;
    QPointer<QToolButton> m_fontIncrease;
    QPointer<OrganizeButton> m_organize;
    QPointer<QAction> m_markFinished;
    QMetaObject::Connection m_sessionConnection;
};
