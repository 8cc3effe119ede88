#pragma once

#include "Library/Article.h"
#include "Library/CollectionFilter.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QWidget>

class LibraryStore;
class PelloryState;
class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SideButton;

// The main window's left column: the brand mark, the shelves, the notes, the user's folders with
// their counts and, pinned at the bottom, archive, trash and the settings link. It keeps no state of
// its own: selection follows the window's shelf and collection, the folders follow the store's
// articles. Only a change of the folder counts rebuilds the folder entries; a change of shelf or
// collection only moves the selection, and the narrow form only changes how entries draw.
class Sidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int wideWidth = 232;
    static constexpr int narrowWidth = 68;
    // The column's scroll bar: thinner than the narrow form's side margin, in which it sits.
    static constexpr int scrollBarWidth = 6;

    Sidebar(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);

    // Folder name and the number of articles in it that are not in the trash, in code-point order of
    // the names. Archived articles count; canonically equivalent names are one folder, shown as
    // first spelt.
    using FolderCounts = QList<QPair<QString, int>>;
    static FolderCounts folderCounts(const QList<Article> &articles);

    const FolderCounts &shownFolders() const { return m_folders; }
    // The narrow form's folder menu button.
    QToolButton *folderMenuButton() const { return m_folderMenu; }

Q_SIGNALS:
    // The settings link was pressed; the application shows its settings window.
    void settingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SideButton *entry(QVBoxLayout *layout, const QString &title, const QString &symbol, const QString &id);
    SideButton *filterEntry(QVBoxLayout *layout, const QString &title, const QString &symbol, const QString &id,
        const CollectionFilter &filter);
    void articlesChanged();
    void rebuildFolders();
    void renderSelection();
    void renderNarrow();
    void renderTabOrder();
    void renderMargins();
    void recolour();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    FolderCounts m_folders;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_brandRow = nullptr;
    SideButton *m_home = nullptr;
    SideButton *m_library = nullptr;
    SideButton *m_topics = nullptr;
    QFrame *m_divider = nullptr;
    QLabel *m_folderHeader = nullptr;
    QWidget *m_folderList = nullptr;
    QVBoxLayout *m_folderLayout = nullptr;
    QToolButton *m_folderMenu = nullptr;
    QWidget *m_bottom = nullptr;
    SideButton *m_settings = nullptr;
    // Every entry that selects a collection, with it.
    QList<QPair<SideButton *, CollectionFilter>> m_filterEntries;
    QList<SideButton *> m_folderEntries;
};
